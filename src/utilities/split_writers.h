#ifndef QUADMINE_UTILITIES_SPLIT_WRITERS_H_
#define QUADMINE_UTILITIES_SPLIT_WRITERS_H_

// Text dumps of the concept lists beside the result file, for inspecting a
// run or feeding the sets to other tools. A run of the miner calls neither.

#include <cstdio>

// The split files, in the working directory.
inline constexpr const char* kUsersSplitFile = "usersSEPARES.txt";
inline constexpr const char* kTagsSplitFile = "tagsSEPARES.txt";
inline constexpr const char* kUrlsSplitFile = "urlsSEPARES.txt";

// Writes every concept of ens_tc, in list order and without any filter, to
// `out` as one line: " U = " then "%d-" per user, " T = " then "%d, " per
// tag, " R = " then " %d " per resource, " D = " then " %d " per value, then
// "\n". The caller opens and closes `out` and checks it for write errors; a
// null `out` writes nothing.
void ecrire_1erfichier(std::FILE* out);

// Writes the concepts of ens_tc2 whose U, T and R reach minsupp_u, minsupp_t
// and minsupp_r (D and minsupp_d play no part) to three files of the working
// directory, each created or emptied: "usersSEPARES.txt" gets their U sets,
// "tagsSEPARES.txt" their T sets and "urlsSEPARES.txt" their R sets. Each
// concept is one record, "\n" followed by "%d, " per identifier, in list
// order, so line n of the three files belongs to the same concept; a file
// begins with an empty line and ends without a line end.
// Failure: a file that cannot be created or written completely gets one
// message naming it (starting with "\nERROR : "); the other files are
// written all the same.
void ecrire_dans_fichiers_separes();

#endif  // QUADMINE_UTILITIES_SPLIT_WRITERS_H_
