#ifndef QUADMINE_BENCH_DRIVER_ARGUMENTS_H_
#define QUADMINE_BENCH_DRIVER_ARGUMENTS_H_

// The timed drivers' command lines (closed_timed, quadmine_timed): whole
// integers and a usage line. bench/bench.py writes these command lines, so
// a bad one gets the usage line and status 2 rather than a message of its
// own.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/integer_text.h"

// Reads the whole of `text` as an integer in the project's grammar
// (common/integer_text.h) into `value`; false, `value` untouched, when
// `text` is not one or has more after it.
inline bool whole_integer(const char* text, int64_t& value) {
  const IntegerText integer = read_integer(text, text + std::strlen(text));
  if (!integer.valid || *integer.end != '\0') return false;
  value = integer.value;
  return true;
}

// The same into an int (the project's integers fit in 32 bits).
inline bool whole_integer(const char* text, int& value) {
  int64_t wide = 0;
  if (!whole_integer(text, wide)) return false;
  value = static_cast<int>(wide);
  return true;
}

// Prints `line` (the usage, with its line end) on standard error and
// returns 2, the drivers' status for a command line they refuse.
inline int refuse_command_line(const char* line) {
  std::fputs(line, stderr);
  return 2;
}

#endif  // QUADMINE_BENCH_DRIVER_ARGUMENTS_H_
