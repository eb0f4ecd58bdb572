#ifndef QUADMINE_RUN_COMMON_COMMAND_LINE_H_
#define QUADMINE_RUN_COMMON_COMMAND_LINE_H_

// The command line of `quadmine`, shared by the default run and the exact
// mode:
//   quadmine [OPTIONS] [--] BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
// In the default run options come before the base; the first argument that
// is not an option (or the one after "--") is the base. When "--closed" or
// "--explore" stands before any "--", options may stand anywhere, and the
// arguments that are none, in order, are the base and the thresholds.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "run_common/run_request.h"

// What a valid command line asks for: the run, and the base it names.
struct CommandLine {
  RunRequest request;
  std::FILE* base = nullptr;        // opened read-only; the caller closes it
  const char* base_name = nullptr;  // points into argv
};

enum class CommandLineOutcome {
  kRun,    // `request` is complete
  kDone,   // --help or --version was printed: exit 0
  kError,  // one error message and the usage text were printed: exit 1
};

// Checks the command line (program name first). Options are read first;
// an unknown option, a bad option value or a request that
// check_run_request refuses is an error. Then the five
// arguments are checked in this order, stopping at the first failure: their
// count, the base (opened read-only; missing, unreadable or a directory is a
// failure), the four thresholds, then the request once more with its
// thresholds (check_run_request: each threshold from 1 to 2^31-1, a maximum
// size not below its threshold). With --explore the one argument is the
// base. Errors print on standard output. Without
// --closed, the thresholds are read as atol reads them ("2abc" is 2, "1e3"
// is 1) and the messages are those of the historical command line, byte
// for byte; the cause that the historical text hides goes to standard
// error beside it: an unreadable base ("is a directory") beside
// "inexistante", a threshold past the signed 32-bit range ("is out of
// range") beside "doit être >= 1". With --closed, a threshold
// must be an integer and nothing else, and the base's and the thresholds'
// messages are in English and say what is wrong.
// Errors of the exact mode and of every option print "\nERROR: ..." in
// English followed by print_short_usage(); only the default run's count,
// base and threshold errors keep the historical text and usage.
CommandLineOutcome check_input(char** argv, int argc, CommandLine& line);

// Prints the message of `problem` of `request` (French for the options of
// the historical command line), then the usage text, as a refused command
// line does. `shard` and `time_limit` are the texts given to --shard and
// --time-limit.
void report_request_problem(const RequestProblem& problem, const RunRequest& request,
                            const std::string& shard = "", const std::string& time_limit = "");

// Prints the historical usage text on standard output (after an error of
// the default run's base, thresholds or their count).
void errors_input_line();

// Prints the short English usage lines that follow every other error (the
// exact mode's, an option's), pointing to --help.
void print_short_usage();

// Prints the full help on standard output.
void print_help();

// Reads a threshold the way atol does ("2abc" is 2, "+4" is 4, "abc" is 0).
// Returns false when the value lies outside the signed 32-bit range, where
// atol's result would wrap.
bool parse_threshold(const char* text, int32_t& value);

#endif  // QUADMINE_RUN_COMMON_COMMAND_LINE_H_
