/*
 * Checks a run request, words what is wrong with it, and turns it into the miner's options.
 * check_run_request() stops at the first problem and returns only its kind, dimension and option
 * name; describe_problem() then reads the offending value back from the same request.
 * mining_options() does no checking of its own and relies on a request that has passed.
 */
#include "run_common/run_request.h"

#include <algorithm>

#include "common/threads.h"

namespace {

// An option that was not given has no negative count, so it passes; zeros pass too.
bool any_negative(const std::optional<std::array<int64_t, 4>>& counts) {
  return counts && std::any_of(counts->begin(), counts->end(), [](int64_t n) { return n < 0; });
}

// Indexed by RequestProblem::dimension, so the order must match that of RunRequest::minimum:
// dimension 1 reads "tags".
const char* const kDimensionNames[] = {"users", "tags", "resources", "values"};

std::string four_text(const std::optional<std::array<int64_t, 4>>& counts) {
  if (!counts) return "None";
  std::string text = "(";
  for (std::size_t n = 0; n < 4; ++n) text += (n == 0 ? "" : ", ") + std::to_string((*counts)[n]);
  return text + ")";
}

std::string count_text(const std::optional<int64_t>& count) { return count ? std::to_string(*count) : "None"; }

}  // namespace

// The order of the checks matters: later ones compare with values that earlier ones have already
// found in range.
std::optional<RequestProblem> check_run_request(const RunRequest& request) {
  using Field = RequestProblem::Field;
  for (std::size_t n = 0; n < 4; ++n) {
    if (request.minimum[n] < 1 || request.minimum[n] > INT32_MAX) return RequestProblem{Field::kMinimum, n};
  }
  // 0 passes because run_threads() replaces it by the default count.
  if (request.threads < 0 || request.threads > kMostThreads) return RequestProblem{Field::kThreads};
  // The first given row names the problem, so with both --noise and --top the report says --noise.
  // The names are literals, which keeps RequestProblem::option valid after this table is gone.
  const std::pair<bool, const char*> exact_only[] = {
      {request.shard.has_value(), "--shard"},         {request.noise.has_value(), "--noise"},
      {request.max_sizes.has_value(), "--max-sizes"}, {request.min_area.has_value(), "--min-area"},
      {request.top.has_value(), "--top"},             {request.gap.has_value(), "--contiguous"},
      {request.max_concepts.has_value(), "--max-concepts"}, {request.time_limit.has_value(), "--time-limit"},
      {request.summary.has_value(), "--summary"},     {request.candidates.has_value(), "--candidates"},
  };
  for (const auto& [given, name] : exact_only) {
    // Tested before `closed`, so an explore request with --top is reported as kExplore whether or
    // not the exact mode was asked for.
    if (given && request.explore) return RequestProblem{Field::kExplore, 0, name};
    if (given && !request.closed) return RequestProblem{Field::kExactOnly, 0, name};
  }
  // The two comparisons also force the count to be at least 1: 4/4 passes, while 0/4, 5/4 and 1/0
  // fail.
  if (request.shard && !(1 <= request.shard->index && request.shard->index <= request.shard->count)) {
    return RequestProblem{Field::kShard};
  }
  if (any_negative(request.noise)) return RequestProblem{Field::kNoise};
  if (any_negative(request.max_sizes)) return RequestProblem{Field::kMaxSizes};
  // Negative maxima have already returned above, so -1 is reported as kMaxSizes and never as below
  // its minimum.
  if (request.max_sizes) {
    for (std::size_t n = 0; n < 4; ++n) {
      const int64_t most = (*request.max_sizes)[n];
      // With a minimum of 2, a maximum of 1 is a problem, 2 passes, and 0 is skipped as unbounded.
      if (most != 0 && most < request.minimum[n]) return RequestProblem{Field::kMaxBelowMinimum, n};
    }
  }
  if (request.min_area && *request.min_area < 0) return RequestProblem{Field::kMinArea};
  if (request.top && *request.top < 1) return RequestProblem{Field::kTop};
  if (request.gap && *request.gap < 0) return RequestProblem{Field::kGap};
  if (request.output.empty()) return RequestProblem{Field::kOutput};
  if (request.max_concepts && *request.max_concepts < 1) return RequestProblem{Field::kMaxConcepts};
  // Not NaN, not infinite, above 0.
  if (request.time_limit && !(*request.time_limit > 0 && *request.time_limit < 1e9)) {
    // A NaN makes both comparisons false, so the negated condition catches it as well.
    return RequestProblem{Field::kTimeLimit};
  }
  if (request.summary && *request.summary < 1) return RequestProblem{Field::kSummary};
  if (request.candidates) {
    // Here the option's own name marks the missing summary; describe_problem() looks for it to
    // choose between its two wordings.
    if (!request.summary) return RequestProblem{Field::kCandidates, 0, "--candidates"};
    // The candidates are taken as they are: what shapes a mining has no
    // part in choosing among them.
    const std::pair<bool, const char*> mining_only[] = {
        {request.shard.has_value(), "--shard"},         {request.noise.has_value(), "--noise"},
        {request.max_sizes.has_value(), "--max-sizes"}, {request.min_area.has_value(), "--min-area"},
        {request.top.has_value(), "--top"},             {request.gap.has_value(), "--contiguous"},
        {request.max_concepts.has_value(), "--max-concepts"}, {request.time_limit.has_value(), "--time-limit"},
    };
    // --summary is absent from this table because candidates require it. Again the first row given
    // is the one named.
    for (const auto& [given, name] : mining_only) {
      if (given) return RequestProblem{Field::kCandidates, 0, name};
    }
  }
  return std::nullopt;
}

// `request` must be the one the problem was found in, since the message quotes its values.
std::string describe_problem(const RequestProblem& problem, const RunRequest& request) {
  using Field = RequestProblem::Field;
  // Meaningful for kMinimum and kMaxBelowMinimum only; other problems leave it 0.
  const std::size_t n = problem.dimension;
  switch (problem.field) {
    case Field::kMinimum:
      return std::string("the minimum number of ") + kDimensionNames[n] + " must be from 1 to 2147483647, not " +
             std::to_string(request.minimum[n]);
    case Field::kThreads:
      return "threads must be from 1 to " + std::to_string(kMostThreads) + ", not " + std::to_string(request.threads);
    case Field::kExactOnly:
      return std::string(problem.option) + " applies to the exact mode only";
    case Field::kShard:
      return "the shard must be K/N with 1 <= K <= N, not " +
             (request.shard ? std::to_string(request.shard->index) + "/" + std::to_string(request.shard->count) : "");
    case Field::kNoise:
      return "noise must be four integers from 0 (users, tags, resources, values), not " + four_text(request.noise);
    case Field::kMaxSizes:
      return "max_sizes must be four integers from 0 (users, tags, resources, values), not " +
             four_text(request.max_sizes);
    // max_sizes is read without a test: check_run_request() reports this problem only when the
    // option was given.
    case Field::kMaxBelowMinimum:
      return std::string("the maximum number of ") + kDimensionNames[n] + ", " +
             std::to_string((*request.max_sizes)[n]) + ", is below its minimum, " + std::to_string(request.minimum[n]);
    case Field::kMinArea:
      return "min_area must be an integer from 0, not " + count_text(request.min_area);
    case Field::kTop:
      return "top must be an integer from 1, not " + count_text(request.top);
    case Field::kGap:
      return "contiguous must be an integer from 0, not " + count_text(request.gap);
    case Field::kOutput:
      return "the output must name a file";
    case Field::kMaxConcepts:
      return "max_concepts must be an integer from 1, not " + count_text(request.max_concepts);
    case Field::kTimeLimit:
      return "time_limit must be a positive number of seconds, not " +
             (request.time_limit ? std::to_string(*request.time_limit) : std::string("None"));
    case Field::kSummary:
      return "summary must be an integer from 1, not " + count_text(request.summary);
    case Field::kCandidates:
      // The comparison is made on a std::string so that it looks at the characters, not at the
      // pointers.
      return std::string(problem.option) == "--candidates"
                 ? "candidates apply to a summary only"
                 : std::string("candidates are taken as they are: ") + problem.option + " applies to mining only";
    case Field::kExplore:
      return std::string("explore takes no ") + problem.option;
  }
  // Each enumerator returns inside the switch, so a new one without a case would end here with an
  // empty message.
  return "";
}

int run_threads(const RunRequest& request) { return request.threads > 0 ? request.threads : usable_cpus(); }

// Options that were not given either keep the default of MiningOptions or get a value that stands
// for "not given".
quadmine_closed::MiningOptions mining_options(const RunRequest& request) {
  quadmine_closed::MiningOptions options;
  options.minimum = {request.minimum[0], request.minimum[1], request.minimum[2], request.minimum[3]};
  quadmine_closed::ConceptConstraints& c = options.constraints;
  if (request.noise) c.noise = *request.noise;
  if (request.max_sizes) c.max_sizes = *request.max_sizes;
  c.min_area = request.min_area.value_or(0);
  // A checked top is at least 1, so 0 can only mean that none was given.
  c.top = request.top.value_or(0);
  // A gap of 0 is a real request, so absence needs a value outside the valid range: -1.
  c.gap = request.gap.value_or(-1);
  // The cast is sound only after the check for at least 1; a negative count would turn into a huge
  // limit.
  if (request.max_concepts) options.limits.max_concepts = static_cast<uint64_t>(*request.max_concepts);
  options.threads = run_threads(request);
  if (request.shard) {
    options.shard_index = request.shard->index;
    options.shard_count = request.shard->count;
  }
  return options;
}
