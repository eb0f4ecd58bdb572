// The exact mode's size and area bounds and top K against their definition
// over the brute force, with threads and shards; the sink contract, the
// refusal of invalid options, and the counts of what a run did.

#include "closed_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Random bounds around the sizes of tiny bases: each maximum size off or
// between its minimum and 4, the minimum area off or up to 40, top off or
// 1 to 5.
quadmine_closed::ConceptConstraints random_bounds(std::mt19937& rng, MinimumSizes minimum) {
  quadmine_closed::ConceptConstraints c;
  const int64_t least[4] = {minimum.users, minimum.tags, minimum.resources, minimum.values};
  std::uniform_int_distribution<int> coin(0, 2);
  for (size_t dim = 0; dim < 4; ++dim) {
    if (coin(rng) == 0) c.max_sizes[dim] = std::uniform_int_distribution<int64_t>(least[dim], 4)(rng);
  }
  if (coin(rng) != 0) c.min_area = std::uniform_int_distribution<int64_t>(1, 40)(rng);
  if (coin(rng) == 0) c.top = std::uniform_int_distribution<int64_t>(1, 5)(rng);
  return c;
}

// What a run with `constraints` must give, from the same run without them
// (the exact mode's own sequence): the concepts within the bounds, or
// their top K, in that sequence's order.
std::vector<Record> expected_with(const std::vector<Record>& unconstrained,
                                  const quadmine_closed::ConceptConstraints& constraints) {
  const std::vector<Record> kept = bounded(unconstrained, constraints);
  return constraints.top > 0 ? top_of(kept, static_cast<size_t>(constraints.top)) : kept;
}

// What shard `options` (on one thread) must give: the concepts of its
// part within the bounds (the bounds prune the search, so the shards split
// the bounded search, not the unconstrained one), or with --top their K
// best. Adds the concepts of its part within the bounds to `united`.
std::vector<Record> shard_part(const std::vector<Quadruple>& base, MiningOptions options,
                               std::vector<Record>& united) {
  const int64_t top = options.constraints.top;
  options.constraints.top = 0;
  options.threads = 1;
  const std::vector<Record> part = mine_with(base, options);
  united.insert(united.end(), part.begin(), part.end());
  return top > 0 ? top_of(part, static_cast<size_t>(top)) : part;
}

std::string describe(const quadmine_closed::ConceptConstraints& c) {
  std::string text = "max sizes";
  for (int64_t m : c.max_sizes) text += " " + std::to_string(m);
  return text + ", min area " + std::to_string(c.min_area) + ", top " + std::to_string(c.top);
}

// The bounds and top K against their definition over the brute force's
// concepts, on one thread and two, whole and in shards: each shard gives
// the concepts of its part within the bounds (its own top K with --top).
TEST(ClosedMinerTest, BoundsAndTopMatchBruteForceOnTinyRandomBases) {
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> size(1, 4);
  const double densities[] = {0.3, 0.6, 0.9};
  for (int round = 0; round < 300; ++round) {
    const std::array<int, 4> sizes{size(rng), size(rng), size(rng), size(rng)};
    const std::vector<Quadruple> base = random_base(rng, sizes, densities[round % 3]);
    const MinimumSizes minimum = round % 4 == 0 ? MinimumSizes{1, 1, 1, 1} : random_minimum(rng);
    const quadmine_closed::ConceptConstraints constraints = random_bounds(rng, minimum);
    const std::vector<Record> whole = mine(base, minimum);
    ASSERT_EQ(sorted(whole), brute_force(base, minimum)) << "round " << round;
    const std::vector<Record> expected = expected_with(whole, constraints);
    for (const Record& r : expected) ASSERT_TRUE(within_bounds(r, constraints));
    for (int count = 1; count <= 3; ++count) {
      std::vector<Record> united;
      for (int index = 1; index <= count; ++index) {
        const std::vector<Record> part =
            shard_part(base, options_for(minimum, 1, index, count, constraints), united);
        if (count == 1) {
          ASSERT_EQ(part, expected) << "round " << round << ", " << describe(constraints);
        }
        for (int threads : {1, 2}) {
          ASSERT_EQ(mine_with(base, options_for(minimum, threads, index, count, constraints)), part)
              << "round " << round << ", " << describe(constraints) << ", shard " << index << "/" << count
              << ", " << threads << " threads";
        }
      }
      ASSERT_EQ(sorted(united), sorted(bounded(whole, constraints)))
          << "round " << round << ", " << describe(constraints) << ", " << count << " shards";
    }
  }
}

// On bases with many units per outer set, where threads race on the floor
// of --top and large outer sets have their units spread over shards (on
// the base of large boxes, their units cut into pieces that the shards
// share too, a cut that must not depend on the floor): the same records
// whatever the threads, every shard its own part.
TEST(ClosedMinerTest, BoundsAndTopKeepThreadsAndShards) {
  struct Bounds {
    std::array<int64_t, 4> max_sizes;
    int64_t min_area;
    int64_t top;
  } const table[] = {
      {{0, 0, 0, 0}, 6, 0}, {{2, 0, 2, 0}, 0, 0}, {{0, 0, 0, 0}, 0, 7},
      {{3, 2, 0, 1}, 4, 0}, {{0, 0, 0, 0}, 3, 1}, {{0, 1, 0, 0}, 0, 30},
  };
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const std::vector<Quadruple> base = seed == 3 ? large_box_base() : medium_base(seed);
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 1, 1, 1}}) {
      const std::vector<Record> whole = mine(base, minimum);
      for (const Bounds& b : table) {
        quadmine_closed::ConceptConstraints constraints;
        constraints.max_sizes = b.max_sizes;
        constraints.min_area = b.min_area;
        constraints.top = b.top;
        auto options_of = [&](int threads, int index, int count) {
          MiningOptions options = options_for(minimum, threads, index, count, constraints);
          options.unit_buffer_values = threads == 3 ? 50 : options.unit_buffer_values;
          if (seed == 3) options.subtree_pairs = options.cut_unit_pairs = 8;
          return options;
        };
        EXPECT_EQ(mine_with(base, options_of(1, 1, 1)), expected_with(whole, constraints))
            << "seed " << seed << ", " << describe(constraints);
        for (int count : {1, 3}) {
          std::vector<Record> united;
          for (int index = 1; index <= count; ++index) {
            const std::vector<Record> part = shard_part(base, options_of(1, index, count), united);
            for (int threads : {1, 2, 3}) {
              EXPECT_EQ(mine_with(base, options_of(threads, index, count)), part)
                  << "seed " << seed << ", " << describe(constraints) << ", shard " << index << "/" << count << ", "
                  << threads << " threads";
            }
          }
          EXPECT_EQ(sorted(united), sorted(bounded(whole, constraints)))
              << "seed " << seed << ", " << describe(constraints) << ", " << count << " shards";
        }
      }
    }
  }
}

// The bounds cut the search, not only its output: fewer nodes than the
// unconstrained run where they leave out most concepts.
TEST(ClosedMinerTest, BoundsPruneTheSearch) {
  const std::vector<Quadruple> base = medium_base(4);
  MiningOptions options;
  MiningStats free_stats;
  const std::vector<Record> all = mine_with(base, options, &free_stats);
  uint64_t largest = 0;
  for (const Record& r : all) largest = std::max(largest, area_of(r));
  struct Case {
    const char* name;
    std::array<int64_t, 4> max_sizes;
    int64_t min_area;
    int64_t top;
  } const cases[] = {
      {"the largest area", {0, 0, 0, 0}, static_cast<int64_t>(largest), 0},
      {"one of each", {1, 1, 1, 1}, 0, 0},
      {"one value", {0, 0, 0, 1}, 0, 0},
      {"top 1", {0, 0, 0, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    options.constraints.max_sizes = c.max_sizes;
    options.constraints.min_area = c.min_area;
    options.constraints.top = c.top;
    MiningStats stats;
    const std::vector<Record> kept = mine_with(base, options, &stats);
    EXPECT_EQ(kept, expected_with(all, options.constraints)) << c.name;
    EXPECT_LT(stats.nodes, free_stats.nodes * 3 / 4) << c.name;
  }
}

class ThrowingSink : public ConceptSink {
 public:
  void take(std::span<const int32_t>, std::span<const int32_t>, std::span<const int32_t>,
            std::span<const int32_t>, uint64_t) override {
    if (++taken == 3) throw std::runtime_error("disk full");
  }
  int taken = 0;
};

TEST(ClosedMinerTest, SinkFailureReachesTheCaller) {
  const std::vector<Quadruple> base = medium_base(3);
  for (int threads : {1, 2}) {
    MiningOptions options;
    options.threads = threads;
    ThrowingSink sink;
    EXPECT_THROW(mine_closed_concepts(base, options, sink), std::runtime_error) << threads << " threads";
    EXPECT_EQ(sink.taken, 3);
  }
}

TEST(ClosedMinerTest, RejectsInvalidOptions) {
  struct Case {
    MiningOptions options;
    const char* message;
  };
  MiningOptions valid;
  std::vector<Case> cases;
  for (int dim = 0; dim < 4; ++dim) {
    MiningOptions o = valid;
    int64_t* sizes[4] = {&o.minimum.users, &o.minimum.tags, &o.minimum.resources, &o.minimum.values};
    *sizes[dim] = 0;
    cases.push_back({o, "every minimum size must be at least 1"});
  }
  MiningOptions no_threads = valid;
  no_threads.threads = 0;
  cases.push_back({no_threads, "the number of threads must be at least 1"});
  for (auto [index, count] : {std::pair{0, 1}, std::pair{3, 2}, std::pair{1, 0}}) {
    MiningOptions o = valid;
    o.shard_index = index;
    o.shard_count = count;
    cases.push_back({o, "the shard must be K/N with 1 <= K <= N"});
  }
  EXPECT_EQ(quadmine_closed::check_mining_options(valid), "");
  for (const Case& c : cases) {
    EXPECT_EQ(quadmine_closed::check_mining_options(c.options), c.message);
    CollectingSink sink;
    EXPECT_THROW(mine_closed_concepts({{1, 2, 3, 4}}, c.options, sink), std::invalid_argument);
    EXPECT_TRUE(sink.records.empty());
  }
}

TEST(ClosedMinerTest, StatsAndProgressCountWhatWasDone) {
  const std::vector<Quadruple> base = medium_base(5);
  for (int threads : {1, 2}) {
    MiningOptions options;
    options.threads = threads;
    quadmine_closed::MiningProgress progress;
    options.progress = &progress;
    CollectingSink sink;
    const MiningStats stats = mine_closed_concepts(base, options, sink);
    EXPECT_EQ(stats.concepts, sink.records.size());
    EXPECT_GT(progress.pieces_total.load(), 0u);
    EXPECT_EQ(progress.pieces_done.load(), progress.pieces_total.load()) << threads << " threads";
    EXPECT_LE(stats.kept_quadruples, stats.distinct_quadruples);
    EXPECT_LT(stats.distinct_quadruples, base.size());  // MediumBase repeats lines
  }
}

}  // namespace
