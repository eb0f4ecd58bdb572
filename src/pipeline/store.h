#ifndef QUADMINE_PIPELINE_STORE_H_
#define QUADMINE_PIPELINE_STORE_H_

// The global store: the thresholds, the base file, the line counter and the
// concept lists that every stage of a run reads and rewrites in turn. The
// stages hand each other nothing else.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "pipeline/codeurls.h"
#include "pipeline/regles.h"
#include "pipeline/triconcept.h"

using PositionList = std::vector<int32_t>;

// Minimum sizes of U, T, R and D of a written concept (at least 1 once the
// command line has been checked).
extern int32_t minsupp_u;
extern int32_t minsupp_t;
extern int32_t minsupp_r;
extern int32_t minsupp_d;

// Open base file, and the name it was opened under (points into argv).
extern std::FILE* fp;
extern const char* nom_base;

// Number of transaction lines of the base, counted by the loader.
extern int32_t ijk;

// The working list of concepts that the phases rewrite in place.
extern std::vector<TriConcept> ens_tc;
// The concepts written to the result file, in the order of writing.
extern std::vector<TriConcept> ens_tc2;

// Positions of ens_tc each extension phase has made redundant and will purge.
extern PositionList indices_ts;
extern PositionList indices_rs;
extern PositionList indices_ds;

// Resource code list searched by the url lookups; nothing in a run fills it.
extern std::vector<CodeUrls> ens_code_urls;

// Url and tag dictionaries for the label lookups; opened by their caller.
extern std::FILE* fpp;
extern std::FILE* fpp2;

// Declared for rule mining, which no stage performs yet.
extern float minsupp_reg;
extern float minconf_reg;
extern int32_t min_u_comm;
extern int32_t min_r_comm;
extern int32_t min_jacc;
extern float min_occ;
extern int32_t nbr_regles;
extern PositionList indices_us;
extern std::vector<int32_t> les_bannis;
extern std::vector<TriConcept> les_bannis2;
extern std::vector<regles> the_rules;
extern std::FILE* fp_trie;
extern std::FILE* fp2;
extern std::FILE* fp3;
extern std::FILE* fp4;
extern std::FILE* fp5;
extern std::FILE* fp6;
extern std::FILE* fp7;
extern bool xfiles;
extern bool xf;

// Puts every global back to its initial value, closing no file. Lets one
// process run the pipeline several times, as the tests do.
void reset_store();

#endif  // QUADMINE_PIPELINE_STORE_H_
