#ifndef QUADMINE_RUN_COMMON_COMMAND_LINE_H_
#define QUADMINE_RUN_COMMON_COMMAND_LINE_H_

// The command line of `quadmine`, shared by the default run and the exact
// mode:
//   quadmine [OPTIONS] [--] BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
// Options come before the base; the first argument that is not an option
// (or the one after "--") is the base.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/result_format.h"

// What a valid command line asks for.
struct RunRequest {
  bool closed = false;  // --closed: the exact mode
  int threads = 0;      // --threads N; 0 when not given (usable_cpus())
  int shard_index = 1;  // --shard K/N: the K-th of N parts of the search
  int shard_count = 1;
  // The exact mode's constraints, dimensions in threshold order.
  std::array<int64_t, 4> noise{};      // --noise EU ET ER ED
  std::array<int64_t, 4> max_sizes{};  // --max-sizes U T R D; 0 for no bound
  int64_t min_area = 0;                // --min-area A; 0 for no bound
  int64_t top = 0;                     // --top K; 0 for every concept
  int64_t gap = -1;                    // --contiguous GAP; -1 when not given
  std::string output = kResultFileName;  // -o FILE, --output FILE
  std::FILE* base = nullptr;             // opened read-only; the caller closes it
  const char* base_name = nullptr;       // points into argv
  int32_t thresholds[4] = {};            // users, tags, resources, fourth values
};

enum class CommandLineOutcome {
  kRun,    // `request` is complete
  kDone,   // --help or --version was printed: exit 0
  kError,  // one error message and the usage text were printed: exit 1
};

// Checks the command line (program name first). Options are read first;
// an unknown option or a bad option value is an error. Then the five
// arguments are checked in this order, stopping at the first failure: their
// count, the base (opened read-only; missing, unreadable or a directory is a
// failure), the four thresholds (each must be from 1 to 2^31-1), then each
// maximum size against its threshold. Errors print on standard output.
// Without --closed, the thresholds are read as atol reads them ("2abc" is
// 2, "1e3" is 1) and the messages are those of the historical command line,
// byte for byte, but for a threshold past 2^31-1 ("doit être <=
// 2147483647"); the cause of an unreadable base ("is a directory") goes to
// standard error beside the historical "inexistante". With --closed, a
// threshold must be an integer and nothing else, and the base's and the
// thresholds' messages are in English and say what is wrong.
CommandLineOutcome check_input(char** argv, int argc, RunRequest& request);

// Prints the usage text on standard output.
void errors_input_line();

// Prints the full help on standard output.
void print_help();

// Reads a threshold the way atol does ("2abc" is 2, "+4" is 4, "abc" is 0).
// Returns false when the value lies outside the signed 32-bit range, where
// atol's result would wrap.
bool parse_threshold(const char* text, int32_t& value);

#endif  // QUADMINE_RUN_COMMON_COMMAND_LINE_H_
