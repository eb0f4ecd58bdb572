#ifndef QUADMINE_LOADER_H_
#define QUADMINE_LOADER_H_

// Reading the transaction base into the initial concepts.

#include <cstdint>
#include <string_view>

enum class LineKind { kBlank, kTransaction, kMalformed };

// Parses one base line (without its line end). A line of white space only is
// blank. A transaction line begins with four decimal integers (optional
// sign, each within the signed 32-bit range) separated by white space; what
// follows the fourth is ignored. Anything else is malformed. On
// kTransaction, `fields` holds user, tag, resource, fourth value.
LineKind parse_base_line(std::string_view line, int32_t fields[4]);

// Reads the whole base from fp and appends to ens_tc, in file order, one
// concept per run of two or more consecutive lines with the same tag,
// resource and fourth value whose distinct users reach minsupp_u; when
// minsupp_u is 1, also a one-user concept for the first line of every run,
// ahead of its run. Each user is kept once per run, in order of first
// appearance. Blank lines are skipped and do not break a run. Counts the
// transaction lines in ijk and prints the loader's messages.
// On a malformed line (named by its 1-based number) or a read error, throws
// UserError and leaves ens_tc and ijk as they were.
void load_la_base();

#endif  // QUADMINE_LOADER_H_
