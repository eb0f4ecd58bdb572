/*
 * Defines the globals through which the stages share thresholds, file handles and concept lists,
 * and the reset that lets a process start another run. Each initial value stands both at its
 * definition and in reset_store, so the two must be changed together. Nothing here locks, so a
 * reset must not overlap with a thread still using the lists.
 */
#include "pipeline/store.h"

int32_t minsupp_u = 2;
int32_t minsupp_t = 2;
int32_t minsupp_r = 2;
int32_t minsupp_d = 2;
std::FILE* fp = nullptr;
const char* nom_base = nullptr;
int32_t ijk = 0;
std::FILE* fpp = nullptr;
std::FILE* fpp2 = nullptr;

float minsupp_reg = 0.1f;
float minconf_reg = 0.1f;
int32_t min_u_comm = 1;
int32_t min_r_comm = 2;
int32_t min_jacc = 1;
float min_occ = 0.5f;
int32_t nbr_regles = 0;
std::FILE* fp_trie = nullptr;
std::FILE* fp2 = nullptr;
std::FILE* fp3 = nullptr;
std::FILE* fp4 = nullptr;
std::FILE* fp5 = nullptr;
std::FILE* fp6 = nullptr;
std::FILE* fp7 = nullptr;
bool xfiles = false;
bool xf = false;

// Defined in this order so that they are destroyed in the reverse order at
// exit.
std::vector<TriConcept> ens_tc;
std::vector<TriConcept> ens_tc2;
PositionList indices_us;
PositionList indices_ts;
PositionList indices_rs;
PositionList indices_ds;
std::vector<int32_t> les_bannis;
std::vector<TriConcept> les_bannis2;
std::vector<CodeUrls> ens_code_urls;
std::vector<regles> the_rules;

void reset_store() {
  minsupp_u = minsupp_t = minsupp_r = minsupp_d = 2;
  // Only the pointer is dropped: a file still open must be closed beforehand, or its handle is
  // lost.
  fp = nullptr;
  nom_base = nullptr;
  ijk = 0;
  fpp = fpp2 = nullptr;
  minsupp_reg = minconf_reg = 0.1f;
  min_u_comm = 1;
  min_r_comm = 2;
  min_jacc = 1;
  min_occ = 0.5f;
  nbr_regles = 0;
  fp_trie = fp2 = fp3 = fp4 = fp5 = fp6 = fp7 = nullptr;
  xfiles = xf = false;
  // clear destroys the elements but keeps each vector's capacity, which a later run can reuse.
  ens_tc.clear();
  ens_tc2.clear();
  indices_us.clear();
  indices_ts.clear();
  indices_rs.clear();
  indices_ds.clear();
  les_bannis.clear();
  les_bannis2.clear();
  ens_code_urls.clear();
  the_rules.clear();
}
