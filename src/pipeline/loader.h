#ifndef QUADMINE_PIPELINE_LOADER_H_
#define QUADMINE_PIPELINE_LOADER_H_

// Reading the transaction base into the initial concepts.

#include <array>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <functional>

// Reads the whole base from fp and appends to ens_tc, in file order, one
// concept per run of two or more consecutive lines with the same tag,
// resource and fourth value whose distinct users reach minsupp_u; when
// minsupp_u is 1, also a one-user concept for the first line of every run,
// ahead of its run. Each user is kept once per run, in order of first
// appearance. Blank lines are skipped and do not break a run. Counts the
// transaction lines in ijk and prints the loader's messages.
// When the lines are not grouped so (a block or a tag run that comes back),
// warns once on standard error, naming the line and the sort that fixes it.
// On a malformed line (named by its 1-based number) or a read error, throws
// UserError and leaves ens_tc and ijk as they were.
void load_la_base();

// Loads `count` transactions held in memory, as load_la_base() loads the
// lines of fp (same concepts, messages, warning and failures): for each i
// from 0, transaction(i, fields) stores the i-th one's user, tag, resource
// and fourth value, and i + 1 is its line number in the messages.
void load_transactions(std::size_t count, const std::function<void(std::size_t, int32_t[4])>& transaction);

// Loads a base outside the program's run (the tests, the Python package):
// resets the store, sets minsupp_u, _t, _r and _d to `thresholds` (U, T, R,
// D) and calls load_la_base() on `base`, an open file read from where it
// stands. fp is null again afterwards, whether it returns or throws; fails
// as load_la_base() does.
void load_base_file(std::FILE* base, std::array<int32_t, 4> thresholds);

#endif  // QUADMINE_PIPELINE_LOADER_H_
