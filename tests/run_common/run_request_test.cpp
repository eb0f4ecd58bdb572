/*
 * Tests the validation of a run request and its translation into the options of the exact miner.
 * Each fault case alters a fresh valid request from exact() and expects check_run_request to
 * return the field and dimension at fault, or nothing. The second test fills in the exact-mode
 * settings, converts them with mining_options and checks that the miner's own validation accepts
 * the result.
 */
#include "run_common/run_request.h"

#include <gtest/gtest.h>

#include "common/threads.h"

namespace {

using Field = RequestProblem::Field;

// Has to be valid as it stands, so that a case shows just the fault it adds. closed is set because
// settings such as top are refused without it, and a minimum of 2 leaves room for a maximum of 1
// that is too small.
RunRequest exact() {
  RunRequest request;
  request.closed = true;
  request.minimum = {2, 2, 1, 1};
  return request;
}

}  // namespace

// Every front (command line, Python, benchmark) relies on this one check:
// each case is one fault, and the first fault found is the one reported.
TEST(RunRequestTest, TheFirstProblemIsNamed) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(RunRequest&);
    // Empty when the changed request must still be accepted.
    std::optional<Field> field;
    // The index from 0 to 3 for a minimum, or for a maximum below its minimum: {0, 1, 0, 0}
    // against {2, 2, 1, 1} fails at 1. Other faults report 0, even a negative noise in second
    // place.
    std::size_t dimension;
  } cases[] = {
      {"valid", [](RunRequest&) {}, std::nullopt, 0},
      {"minimum 0", [](RunRequest& r) { r.minimum[2] = 0; }, Field::kMinimum, 2},
      {"minimum 2^31", [](RunRequest& r) { r.minimum[3] = int64_t{1} << 31; }, Field::kMinimum, 3},
      {"threads -1", [](RunRequest& r) { r.threads = -1; }, Field::kThreads, 0},
      {"threads too many", [](RunRequest& r) { r.threads = kMostThreads + 1; }, Field::kThreads, 0},
      {"default run with top", [](RunRequest& r) { r.closed = false, r.top = 3; }, Field::kExactOnly, 0},
      {"shard 0/2", [](RunRequest& r) { r.shard = ShardPart{0, 2}; }, Field::kShard, 0},
      {"shard 3/2", [](RunRequest& r) { r.shard = ShardPart{3, 2}; }, Field::kShard, 0},
      {"noise", [](RunRequest& r) { r.noise = std::array<int64_t, 4>{0, -1, 0, 0}; }, Field::kNoise, 0},
      {"max negative", [](RunRequest& r) { r.max_sizes = std::array<int64_t, 4>{0, 0, -1, 0}; }, Field::kMaxSizes, 0},
      {"max below", [](RunRequest& r) { r.max_sizes = std::array<int64_t, 4>{0, 1, 0, 0}; }, Field::kMaxBelowMinimum, 1},
      {"max at minimum", [](RunRequest& r) { r.max_sizes = std::array<int64_t, 4>{2, 2, 0, 0}; }, std::nullopt, 0},
      {"area", [](RunRequest& r) { r.min_area = -1; }, Field::kMinArea, 0},
      {"top 0", [](RunRequest& r) { r.top = 0; }, Field::kTop, 0},
      {"gap", [](RunRequest& r) { r.gap = -1; }, Field::kGap, 0},
      {"gap 0", [](RunRequest& r) { r.gap = 0; }, std::nullopt, 0},
      {"output", [](RunRequest& r) { r.output.clear(); }, Field::kOutput, 0},
      {"minimum before the rest", [](RunRequest& r) { r.minimum[0] = 0, r.top = 0; }, Field::kMinimum, 0},
  };
  for (const Case& c : cases) {
    RunRequest request = exact();
    c.change(request);
    const std::optional<RequestProblem> problem = check_run_request(request);
    // An assertion, since going on with a mismatch would dereference an empty optional below.
    ASSERT_EQ(problem.has_value(), c.field.has_value()) << c.what;
    if (!problem) continue;
    EXPECT_EQ(problem->field, *c.field) << c.what;
    EXPECT_EQ(problem->dimension, c.dimension) << c.what;
    EXPECT_FALSE(describe_problem(*problem, request).empty()) << c.what;
  }
}

// The values differ between settings, so that one copied into the wrong option shows up.
TEST(RunRequestTest, TheExactModeOptionsCarryTheRequest) {
  RunRequest request = exact();
  request.threads = 3;
  request.shard = ShardPart{2, 5};
  request.noise = std::array<int64_t, 4>{1, 0, 2, 0};
  request.max_sizes = std::array<int64_t, 4>{0, 5, 0, 9};
  request.min_area = 12;
  request.top = 7;
  request.gap = 0;
  const quadmine_closed::MiningOptions options = mining_options(request);
  EXPECT_EQ(options.minimum.users, 2);
  EXPECT_EQ(options.minimum.tags, 2);
  EXPECT_EQ(options.minimum.resources, 1);
  EXPECT_EQ(options.threads, 3);
  // Passed on unchanged: parts are numbered from 1, which is why 0/2 and 3/2 are refused above.
  EXPECT_EQ(options.shard_index, 2);
  EXPECT_EQ(options.shard_count, 5);
  EXPECT_EQ(options.constraints.noise, (std::array<int64_t, 4>{1, 0, 2, 0}));
  EXPECT_EQ(options.constraints.max_sizes, (std::array<int64_t, 4>{0, 5, 0, 9}));
  EXPECT_EQ(options.constraints.min_area, 12);
  EXPECT_EQ(options.constraints.top, 7);
  EXPECT_EQ(options.constraints.gap, 0);
  EXPECT_EQ(quadmine_closed::check_mining_options(options), "");

  const quadmine_closed::MiningOptions plain = mining_options(exact());
  EXPECT_EQ(plain.threads, usable_cpus()) << "0 threads is the one default";
  // An unset gap becomes -1 because 0 is a valid request. An unset top can become 0, since asking
  // for 0 is refused.
  EXPECT_EQ(plain.constraints.gap, -1);
  EXPECT_EQ(plain.constraints.top, 0);
  EXPECT_FALSE(plain.constraints.tolerant());
}
