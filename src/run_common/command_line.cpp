#include "run_common/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/integer_text.h"
#include "run_common/run_output.h"
#include "run_common/text.h"

namespace {

// Opens the base for reading. The miner never writes the base, so a
// read-only file is accepted; a directory opens on POSIX but cannot be read,
// so it is refused here rather than taken for an empty base.
// On failure, `error` receives the cause (EISDIR for a directory).
std::FILE* open_base(const char* name, int& error) {
  std::FILE* file = std::fopen(name, "r");
  if (file == nullptr) {
    error = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Why the base named `name` cannot be read, in English: the exact mode's
// message, and the default run's note on standard error beside its own.
std::string base_problem(const char* name, int error) {
  if (error == EISDIR) return std::string("the base ") + name + " is a directory, not a file";
  return std::string("cannot read the base ") + name + ": " + std::strerror(error);
}

// A refusal of the historical command line: its French message, then its
// usage text.
bool fail(const std::string& message) {
  print_text(localized(message.c_str()));
  errors_input_line();
  return false;
}

constexpr const char kShortUsage[] =
    "Usage: quadmine --closed [OPTIONS] BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D\n"
    "       quadmine --explore BASE\n"
    "(quadmine --help lists the options)\n";

// Whether the command line read so far writes the result on standard
// output (-o -), which then carries nothing else.
bool refusals_to_standard_error = false;

// A refusal of the exact mode or of an option the historical command line
// lacks: "\nERROR: <what>\n" in English, then the short usage line; on
// standard error once -o - is read.
bool refuse(const std::string& what) {
  if (refusals_to_standard_error) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nERROR: %s\n%s", what.c_str(), kShortUsage);
    return false;
  }
  print_text("\nERROR: " + what + "\n");
  print_short_usage();
  return false;
}

// Reads "K/N"; whether 1 <= K <= N is the request's check.
bool parse_shard(const std::string& text, ShardPart& shard) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const IntegerText k = read_integer(begin, begin + slash);
  const IntegerText n = read_integer(begin + slash + 1, end);
  if (!k.valid || k.end != begin + slash || !n.valid || n.end != end) return false;
  shard = {k.value, n.value};
  return true;
}

void bad_shard(const std::string& shard) { refuse("--shard takes K/N with 1 <= K <= N, not \"" + shard + "\""); }

std::array<int64_t, 4> four(const std::vector<int64_t>& counts) {
  std::array<int64_t, 4> out{};
  std::copy(counts.begin(), counts.end(), out.begin());
  return out;
}

enum class OptionsOutcome { kRun, kDone, kError };

// Whether the options may stand anywhere on the command line: in the exact
// mode and --explore, which the historical command line lacks. The default
// run keeps its grammar: options, then the five arguments.
bool options_anywhere(char** argv, int argc) {
  for (int n = 1; n < argc; ++n) {
    const std::string_view argument = argv[n];
    if (argument == "--") return false;
    if (argument == "--closed" || argument == "--explore") return true;
  }
  return false;
}

// A negative integer ("-1") is a threshold, not an option.
bool negative_number(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' &&
         argument.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The arguments of argv that `rest` (what the options left, in order) names,
// as pointers into argv: each is the next argument of argv after the
// previous one that reads the same.
std::vector<char*> in_argv(char** argv, int argc, const std::vector<std::string>& rest) {
  std::vector<char*> found;
  int n = argc;
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    do --n;
    while (n > 0 && *it != argv[n]);
    found.push_back(argv[n]);
  }
  return {found.rbegin(), found.rend()};
}

// Seconds as a plain decimal number: no sign, no exponent, no "inf"; 0
// (which check_run_request refuses) for any other text.
double plain_seconds(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                     std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
  return plain ? std::strtod(text.c_str(), nullptr) : 0.0;
}

// Puts into `positionals` the arguments of argv that `rest` (what the
// options left, in order) names. With options anywhere, "--" ends them and
// any other argument that looks like an option is refused; otherwise only
// the first argument may be "--" (dropped) or an unknown option (refused).
OptionsOutcome take_positionals(char** argv, int argc, std::vector<std::string> rest, bool anywhere,
                                std::vector<char*>& positionals) {
  if (anywhere) {
    const auto end = std::find(rest.begin(), rest.end(), "--");
    for (auto it = rest.begin(); it != end; ++it) {
      if (it->size() > 1 && (*it)[0] == '-' && !negative_number(*it)) {
        refuse("unknown option " + *it);
        return OptionsOutcome::kError;
      }
    }
    positionals = in_argv(argv, argc, rest);
    if (end != rest.end()) positionals.erase(positionals.begin() + (end - rest.begin()));
    return OptionsOutcome::kRun;
  }
  if (!rest.empty() && rest.front() == "--") {
    rest.erase(rest.begin());
  } else if (!rest.empty() && rest.front().size() > 1 && rest.front()[0] == '-') {
    refuse("unknown option " + rest.front());
    return OptionsOutcome::kError;
  }
  positionals = in_argv(argv, argc, rest);
  return OptionsOutcome::kRun;
}

// Reads the options into `request`; `positionals` receives the arguments
// that are none (the base, then the thresholds), `shard` the text of
// --shard, `time_limit_text` that of --time-limit. In the default run the
// options stop at the first argument that is none; elsewhere they may stand
// anywhere, and "--" ends them.
OptionsOutcome read_options(char** argv, int argc, RunRequest& request, std::vector<char*>& positionals,
                            std::string& shard, std::string& time_limit_text) {
  CLI::App app{"quadmine"};
  const bool anywhere = options_anywhere(argv, argc);
  if (anywhere) {
    app.allow_extras();  // the arguments that are no option, in order
  } else {
    app.prefix_command();  // the options stop at the first argument that is none
  }
  app.set_help_flag();
  bool help = false;
  bool version = false;
  int64_t min_area = 0;
  int64_t top = 0;
  int64_t gap = 0;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_flag("--closed", request.closed);
  app.add_option("--threads", request.threads)->check(CLI::Range(1, kMostThreads));
  CLI::Option* shard_option = app.add_option("--shard", shard);
  std::vector<int64_t> noise;
  std::vector<int64_t> max_sizes;
  CLI::Option* noise_option = app.add_option("--noise", noise)->expected(4)->allow_extra_args(false);
  CLI::Option* max_option = app.add_option("--max-sizes", max_sizes)->expected(4)->allow_extra_args(false);
  CLI::Option* area_option = app.add_option("--min-area", min_area);
  CLI::Option* top_option = app.add_option("--top", top);
  CLI::Option* gap_option = app.add_option("--contiguous", gap);
  int64_t max_concepts = 0;
  int64_t summary = 0;
  std::string time_limit;
  std::string candidates;
  CLI::Option* max_concepts_option = app.add_option("--max-concepts", max_concepts);
  CLI::Option* time_limit_option = app.add_option("--time-limit", time_limit);
  CLI::Option* summary_option = app.add_option("--summary", summary);
  CLI::Option* candidates_option = app.add_option("--candidates", candidates);
  app.add_flag("--explore", request.explore);
  app.add_option("-o,--output", request.output);
  std::vector<std::string> arguments;
  for (int n = argc - 1; n >= 1; --n) arguments.emplace_back(argv[n]);
  try {
    app.parse(arguments);
  } catch (const CLI::ParseError& error) {
    refuse(error.what());
    return OptionsOutcome::kError;
  }
  refusals_to_standard_error = writes_standard_output(request.output);
  if (help) {
    print_help();
    return OptionsOutcome::kDone;
  }
  if (version) {
    std::printf("quadmine %s\n", QUADMINE_VERSION);
    return OptionsOutcome::kDone;
  }
  if (shard_option->count() > 0) {
    request.shard.emplace();
    if (!parse_shard(shard, *request.shard)) {
      bad_shard(shard);
      return OptionsOutcome::kError;
    }
  }
  if (noise_option->count() > 0) request.noise = four(noise);
  if (max_option->count() > 0) request.max_sizes = four(max_sizes);
  if (area_option->count() > 0) request.min_area = min_area;
  if (top_option->count() > 0) request.top = top;
  if (gap_option->count() > 0) request.gap = gap;
  if (max_concepts_option->count() > 0) request.max_concepts = max_concepts;
  if (summary_option->count() > 0) request.summary = summary;
  if (candidates_option->count() > 0) request.candidates = candidates;
  if (time_limit_option->count() > 0) {
    request.time_limit = plain_seconds(time_limit);
    time_limit_text = time_limit;
  }
  // The thresholds are not read yet: the check of the maximum sizes against
  // them comes once they are.
  if (const std::optional<RequestProblem> problem = check_run_request(request)) {
    report_request_problem(*problem, request, shard, time_limit_text);
    return OptionsOutcome::kError;
  }
  return take_positionals(argv, argc, app.remaining(), anywhere, positionals);
}

// The thresholds as the English messages name them.
constexpr const char* kThresholdNames[4] = {"MINSUPP_U", "MINSUPP_T", "MINSUPP_R", "MINSUPP_D"};

// How a threshold's text reads: a value (which check_run_request then
// checks), or text that stands for none.
enum class ThresholdReading { kValue, kNotWholeNumber, kOutOfRange };

// Reads threshold `text` into `value`. The default run reads it as atol
// does ("2abc" is 2, "abc" is 0); the exact mode wants the whole text an
// integer. A value past the signed 32-bit range becomes one just past it
// on its side, which check_run_request refuses in its turn among the four.
ThresholdReading read_threshold(const char* text, bool exact, int64_t& value) {
  int32_t read = 0;
  bool in_range = false;
  if (exact) {
    const char* const end = text + std::strlen(text);
    const IntegerText integer = read_integer(text, end);
    if (integer.end != end) {
      value = 0;
      return ThresholdReading::kNotWholeNumber;
    }
    in_range = integer.valid;
    if (in_range) read = integer.value;
  } else {
    in_range = parse_threshold(text, read);
  }
  if (in_range) {
    value = read;
    return ThresholdReading::kValue;
  }
  const bool negative = text[std::strspn(text, " \t\n\v\f\r")] == '-';
  value = negative ? int64_t{INT32_MIN} - 1 : int64_t{INT32_MAX} + 1;
  return ThresholdReading::kOutOfRange;
}

// The exact mode's message for threshold `n` (0: users), refused as
// `reading` says, or below 1.
std::string exact_threshold_message(const char* text, int n, ThresholdReading reading) {
  const std::string shown = std::string(kThresholdNames[n]) + " \"" + text + "\"";
  switch (reading) {
    case ThresholdReading::kNotWholeNumber:
      return shown + " is not a whole number (from 1 to 2147483647)";
    case ThresholdReading::kOutOfRange:
      return shown + " is out of range (from 1 to 2147483647)";
    case ThresholdReading::kValue:
      break;
  }
  return shown + " is below 1 (from 1 to 2147483647)";
}

const char* const kThresholdMessages[] = {
    "\nERROR : Le seuil minsupp_u doit être >= 1...\n",
    "\nERROR : Le seuil minsupp_t doit être >= 1...\n",
    "\nERROR : Le seuil minsupp_r doit être >= 1...\n",
    "\nERROR : Le seuil minsupp_d doit être >= 1...\n",
};

}  // namespace

void report_request_problem(const RequestProblem& problem, const RunRequest& request, const std::string& shard,
                            const std::string& time_limit) {
  using Field = RequestProblem::Field;
  switch (problem.field) {
    case Field::kMinimum:
      fail(kThresholdMessages[problem.dimension]);
      return;
    case Field::kExactOnly:
      refuse(std::string(problem.option) + " applies with --closed only");
      return;
    case Field::kShard:
      bad_shard(shard);
      return;
    case Field::kMaxBelowMinimum:
      refuse("--max-sizes: the maximum size " + std::to_string((*request.max_sizes)[problem.dimension]) +
             " is below its minimum size " + std::to_string(request.minimum[problem.dimension]));
      return;
    case Field::kMaxConcepts:
      refuse("--max-concepts takes an integer from 1, not " + std::to_string(*request.max_concepts));
      return;
    case Field::kTimeLimit:
      refuse("--time-limit takes a positive number of seconds (such as 1 or 0.5), not \"" + time_limit + "\"");
      return;
    case Field::kSummary:
      refuse("--summary takes an integer from 1, not " + std::to_string(*request.summary));
      return;
    case Field::kCandidates:
      refuse(std::string(problem.option) == "--candidates"
                 ? std::string("--candidates applies with --summary only")
                 : "--candidates takes the concepts of its file as they are: " + std::string(problem.option) +
                       " shapes a mining, give it to the runs that wrote the file");
      return;
    case Field::kExplore:
      refuse("--explore takes BASE alone and no option but --threads, not " + std::string(problem.option));
      return;
    default:
      break;
  }
  static_assert(kMostThreads == 4096, "the --threads message names the bound");
  const std::pair<Field, const char*> expected[] = {
      {Field::kThreads, "--threads takes an integer from 1 to 4096"},
      {Field::kNoise, "--noise takes 4 integers from 0"},
      {Field::kMaxSizes, "--max-sizes takes 4 integers from 0"},
      {Field::kMinArea, "--min-area takes an integer from 0"},
      {Field::kTop, "--top takes an integer from 1"},
      {Field::kGap, "--contiguous takes an integer from 0"},
      {Field::kOutput, "--output takes a file name"},
  };
  for (const auto& [field, message] : expected) {
    if (field == problem.field) refuse(message);
  }
}

bool parse_threshold(const char* text, int32_t& value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const IntegerText integer = read_integer(p, p + std::strlen(p));
  // No number at all is told apart from one out of range: "abc" gives 0 here and succeeds, and
  // check_input then refuses it as below 1; "3000000000" has digits but fails the next test, with
  // value untouched.
  if (integer.end == nullptr) {
    value = 0;  // atol's value of text without a number
    return true;
  }
  if (!integer.valid) return false;
  value = integer.value;
  return true;
}

void print_short_usage() { print_text(kShortUsage); }

void errors_input_line() {
  print_text(
      "\n\n\n\n ****************Pour Compiler ce programme : *******************\n\n\n"
      "\n Fichier_entree.txt MinSupp_u MinSupp_t MinSupp_r\n"
      "\n Minsupp_u, MinSupp_t et MinSupp_r sont absolus et doivent etre strictement "
      "superieurs a 0."
      "\n Le programme donne le nombre de tri-concepts et le temps d'execution...\n"
      "\n\n ******************See you in another life************************\n\n\n\n");
}

void print_help() {
  std::printf(
      "Usage: quadmine [OPTIONS] [--] BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D\n"
      "\n"
      "Mines the frequent quadratic concepts of BASE: sets of users U, tags T,\n"
      "resources R and fourth values D that occur together in the base.\n"
      "\n"
      "  BASE        the transaction file: one line per transaction, four integers\n"
      "              (user, tag, resource, fourth value) separated by blanks.\n"
      "              The default run needs it sorted by resource, fourth value,\n"
      "              then tag: LC_ALL=C sort -n -k3,3 -k4,4 -k2,2 -k1,1\n"
      "  MINSUPP_U   minimum number of users of a concept (1 or more)\n"
      "  MINSUPP_T   minimum number of tags (1 or more)\n"
      "  MINSUPP_R   minimum number of resources (1 or more)\n"
      "  MINSUPP_D   minimum number of fourth values (1 or more)\n"
      "\n"
      "Options (anywhere with --closed or --explore, before BASE otherwise;\n"
      "-- ends them):\n"
      "  --closed          exact mode: every maximal concept that reaches the four\n"
      "                    minimum sizes, exactly once, whatever the line order\n"
      "  --threads N       worker threads (default: the CPUs this process may use,\n"
      "                    after its affinity and cgroup quota); the result does\n"
      "                    not depend on N\n"
      "  --shard K/N       exact mode: mine only the K-th of N disjoint parts of the\n"
      "                    search; the N results together hold every concept once\n"
      "  --noise EU ET ER ED\n"
      "                    exact mode: tolerate, for each user (tag, resource,\n"
      "                    value) of a concept, up to EU (ET, ER, ED) tuples of the\n"
      "                    concept missing from the base; default 0 0 0 0\n"
      "  --max-sizes U T R D\n"
      "                    exact mode: only concepts with at most U users, T tags,\n"
      "                    R resources and D values (0: no bound)\n"
      "  --min-area A      exact mode: only concepts whose four sizes multiply to A\n"
      "                    or more\n"
      "  --top K           exact mode: only the K concepts of largest area\n"
      "  --contiguous GAP  exact mode: the values are ordered numbers; a concept's\n"
      "                    sorted values are never more than GAP apart\n"      "  --max-concepts N  exact mode: stop after N concepts, the first N of the\n"
      "                    run's order; the result ends with a partial mark\n"
      "  --time-limit SECONDS\n"
      "                    exact mode: stop once the run has lasted SECONDS (reading\n"
      "                    the base included), with the concepts found so far\n"
      "  --summary K       exact mode: write only K concepts, chosen greedily to\n"
      "                    cover the most tuples of the base, and the coverage\n"
      "  --candidates FILE with --summary: choose among the concepts of FILE (the\n"
      "                    parts of a sharded run put together) instead of mining\n"
      "  --explore         quadmine --explore BASE: count the concepts of the\n"
      "                    minimum sizes 1 to 3 within seconds; no result written\n"
      "  -o, --output FILE write the result to FILE (default: quadri_concepts.txt in\n"
      "                    the working directory); -o - writes it alone on\n"
      "                    standard output and the messages on standard error\n"
      "  -h, --help        print this help and exit\n"
      "  --version         print the version and exit\n"
      "\n"
      "The result file holds one record per concept, each a line end followed by\n"
      "  U = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }\n"
      "ending with \",  N = 3\" for a concept with noise: its number of missing tuples.\n"
      "It replaces the previous file only once it is complete.\n"
      "\n"
      "Exit status: 0 after a complete run (and after --help, --version); 3 after\n"
      "a run that --max-concepts or --time-limit stopped (its result ends with\n"
      "the line \"# partial result: ...\"); 1 after a bad command line, a malformed\n"
      "base, a result that cannot be written, or any other failure, each reported\n"
      "by one message starting with ERROR.\n");
}

CommandLineOutcome check_input(char** argv, int argc, CommandLine& line) {
  RunRequest& request = line.request;
  refusals_to_standard_error = false;
  std::vector<char*> positionals;
  std::string shard;
  std::string time_limit;
  switch (read_options(argv, argc, request, positionals, shard, time_limit)) {
    case OptionsOutcome::kDone:
      return CommandLineOutcome::kDone;
    case OptionsOutcome::kError:
      return CommandLineOutcome::kError;
    case OptionsOutcome::kRun:
      break;
  }
  const int given = static_cast<int>(positionals.size());
  positionals.insert(positionals.begin(), argv[0]);
  char** args = positionals.data();  // args[1] is the base, as without options
  if (request.explore) {
    if (given != 1) {
      refuse("--explore takes BASE alone: quadmine --explore BASE");
      return CommandLineOutcome::kError;
    }
    int open_error = 0;
    line.base = open_base(args[1], open_error);
    line.base_name = args[1];
    if (line.base == nullptr) {
      refuse(base_problem(args[1], open_error));
      return CommandLineOutcome::kError;
    }
    return CommandLineOutcome::kRun;
  }
  if (given != 5 && request.closed) {
    refuse("--closed takes BASE and four minimum sizes (MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D), not " +
           std::to_string(given) + " arguments");
    return CommandLineOutcome::kError;
  }
  if (given != 5) {
    fail("\n ERROR : Le nombre de parametres d'entrees doit etre egale à 5.\n");
    return CommandLineOutcome::kError;
  }

  int open_error = 0;
  line.base = open_base(args[1], open_error);
  line.base_name = args[1];
  if (line.base == nullptr) {
    if (request.closed) {
      refuse(base_problem(args[1], open_error));
    } else {
      // The historical text, on standard output, says "missing" whatever
      // the cause; the cause goes beside it, on standard error.
      fail("\nERROR :  Base de transactions inexistante...\n");
      std::fflush(stdout);
      std::fprintf(stderr, "quadmine: %s\n", base_problem(args[1], open_error).c_str());
    }
    return CommandLineOutcome::kError;
  }

  std::array<ThresholdReading, 4> readings{};
  for (int n = 0; n < 4; ++n) {
    readings[static_cast<size_t>(n)] =
        read_threshold(args[2 + n], request.closed, request.minimum[static_cast<size_t>(n)]);
  }
  if (const std::optional<RequestProblem> problem = check_run_request(request)) {
    std::fclose(line.base);
    line.base = nullptr;
    const size_t n = problem->dimension;
    if (problem->field != RequestProblem::Field::kMinimum) {
      report_request_problem(*problem, request, shard, time_limit);
    } else if (request.closed) {
      // The exact mode's words show the threshold as it was typed.
      refuse(exact_threshold_message(args[2 + n], static_cast<int>(n), readings[n]));
    } else {
      report_request_problem(*problem, request, shard, time_limit);
      if (readings[n] == ThresholdReading::kOutOfRange) {
        // The historical text, which such a value gets once stored in 32
        // bits, hides the cause: it goes beside it, on standard error.
        std::fflush(stdout);
        std::fprintf(stderr, "quadmine: %s %s is out of range (from 1 to 2147483647)\n", kThresholdNames[n],
                     args[2 + n]);
      }
    }
    return CommandLineOutcome::kError;
  }
  return CommandLineOutcome::kRun;
}
