#ifndef QUADMINE_RUN_COMMON_RUN_REQUEST_H_
#define QUADMINE_RUN_COMMON_RUN_REQUEST_H_

// What a run of quadmine asks for, in either mode, whichever front made it:
// the command line (command_line.h), the Python package (python/src) and the
// benchmark (bench/closed_timed.cpp) each parse their own grammar into a
// RunRequest, check it with check_run_request, and hand it whole to the run
// (quadmine/run.h). A new option of a run is a field here, a case of
// RequestProblem, and one line in each front's parser and messages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "closed/closed_miner.h"
#include "common/result_format.h"

// The part of the search a run mines: the index-th of `count` (--shard K/N).
struct ShardPart {
  int index = 1;
  int count = 1;
};

struct RunRequest {
  bool closed = false;  // the exact mode; otherwise the default run
  // The least number of users, tags, resources and values of a concept.
  std::array<int64_t, 4> minimum{1, 1, 1, 1};
  // Worker threads; 0 for the default, run_threads() below.
  int threads = 0;
  // The exact mode's options, each empty when not given; dimensions in the
  // order of `minimum`. A 0 in max_sizes is no bound on that dimension.
  std::optional<ShardPart> shard;
  std::optional<std::array<int64_t, 4>> noise;
  std::optional<std::array<int64_t, 4>> max_sizes;
  std::optional<int64_t> min_area;
  std::optional<int64_t> top;
  std::optional<int64_t> gap;  // --contiguous GAP
  // The exact mode's limits (a run that reaches one ends early with the
  // concepts found, marked partial), its summary, and the result file whose
  // concepts a summary chooses among instead of mining.
  std::optional<int64_t> max_concepts;  // --max-concepts N
  std::optional<double> time_limit;     // --time-limit SECONDS, from the run's start
  std::optional<int64_t> summary;       // --summary K
  std::optional<std::string> candidates;  // --candidates FILE
  // --explore: no run, the table of counts of small minimum sizes; takes
  // only `threads`.
  bool explore = false;
  // Where the program writes the result; fronts that keep the concepts in
  // memory ignore it.
  std::string output = kResultFileName;
};

// The most worker threads a request may ask for.
inline constexpr int kMostThreads = 4096;

// What is wrong with a request; each front words it in its own language.
// `dimension` (0 users .. 3 values) names the minimum or maximum size at
// fault.
struct RequestProblem {
  enum class Field {
    kMinimum,        // a minimum size outside 1 .. 2^31 - 1
    kThreads,        // threads outside 0 .. kMostThreads
    kExactOnly,      // an exact-mode option (the first given: `option`) without `closed`
    kShard,          // not 1 <= index <= count
    kNoise,          // a negative tolerance
    kMaxSizes,       // a negative maximum size
    kMaxBelowMinimum,  // a maximum size (not 0) below its minimum size
    kMinArea,        // a negative minimum area
    kTop,            // a top below 1
    kGap,            // a negative gap
    kOutput,         // an empty output name
    kMaxConcepts,    // a maximum number of concepts below 1
    kTimeLimit,      // a time limit that is not a positive number of seconds
    kSummary,        // a summary of fewer than 1 concept
    kCandidates,     // candidates without a summary, or with an option that shapes the mining (`option`)
    kExplore,        // --explore with an option other than threads (`option`)
  };
  Field field;
  std::size_t dimension = 0;
  // For kExactOnly, kCandidates and kExplore: the command line's name of
  // the option ("--noise").
  const char* option = "";
};

// The first problem of `request`, checked in the order of the fields of
// RequestProblem::Field; nothing when the request can run.
std::optional<RequestProblem> check_run_request(const RunRequest& request);

// The problem in plain English, naming the options as the Python package
// does ("the maximum number of tags, 1, is below its minimum, 2").
std::string describe_problem(const RequestProblem& problem, const RunRequest& request);

// The threads a run of `request` uses: its own count, or when 0 the CPUs
// the process may use (usable_cpus(): affinity and cgroup quota), the one
// default of every front.
int run_threads(const RunRequest& request);

// The exact mode's options of a checked request, with run_threads(); the
// time limit, which counts from the run's start, is the run's to set.
quadmine_closed::MiningOptions mining_options(const RunRequest& request);

#endif  // QUADMINE_RUN_COMMON_RUN_REQUEST_H_
