#ifndef QUADMINE_TESTS_CLOSED_CLOSED_RUNS_H_
#define QUADMINE_TESTS_CLOSED_CLOSED_RUNS_H_

// Runs of the exact mode's core for its tests, the properties every result
// must have, and bases where threads and shards have work to split.

#include "closed/closed_miner.h"
#include "brute_force.h"
#include "collecting_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using quadmine_closed::ConceptSink;
using quadmine_closed::mine_closed_concepts;
using quadmine_closed::MiningOptions;
using quadmine_closed::MiningStats;
using quadmine_closed::MinimumSizes;
using quadmine_closed::Quadruple;

// The options of a run of `threads` on shard `shard_index` of `shard_count`.
inline MiningOptions options_for(MinimumSizes minimum, int threads, int shard_index, int shard_count,
                          const quadmine_closed::ConceptConstraints& constraints = {}) {
  MiningOptions options;
  options.minimum = minimum;
  options.constraints = constraints;
  options.threads = threads;
  options.shard_index = shard_index;
  options.shard_count = shard_count;
  return options;
}

inline std::vector<Record> mine(const std::vector<Quadruple>& base, MinimumSizes minimum, int threads = 1,
                         int shard_index = 1, int shard_count = 1, size_t buffer_values = size_t{4} << 20) {
  MiningOptions options = options_for(minimum, threads, shard_index, shard_count);
  options.unit_buffer_values = buffer_values;
  CollectingSink sink;
  mine_closed_concepts(base, options, sink);
  return sink.records;
}

inline std::vector<Record> mine_with(const std::vector<Quadruple>& base, const MiningOptions& options,
                              MiningStats* stats = nullptr) {
  CollectingSink sink;
  const MiningStats counted = mine_closed_concepts(base, options, sink);
  if (stats != nullptr) *stats = counted;
  EXPECT_EQ(counted.concepts, sink.records.size());
  for (uint64_t absent : sink.absent) EXPECT_EQ(absent, 0u);
  return sink.records;
}

inline MinimumSizes random_minimum(std::mt19937& rng) {
  std::uniform_int_distribution<int> size(1, 3);
  return {size(rng), size(rng), size(rng), size(rng)};
}

inline void expect_valid_result(const std::vector<Quadruple>& base, MinimumSizes minimum, const std::vector<Record>& records) {
  const PlainRelation relation(base);
  const std::array<int64_t, 4> least{minimum.users, minimum.tags, minimum.resources, minimum.values};
  std::set<Record> seen;
  for (const Record& r : records) {
    for (size_t dim = 0; dim < 4; ++dim) {
      EXPECT_GE(static_cast<int64_t>(r[dim].size()), least[dim]);
      EXPECT_TRUE(std::is_sorted(r[dim].begin(), r[dim].end()));
      EXPECT_EQ(std::adjacent_find(r[dim].begin(), r[dim].end()), r[dim].end());
    }
    EXPECT_TRUE(relation.holds(r));
    EXPECT_TRUE(relation.closed(r));
    EXPECT_TRUE(seen.insert(r).second) << "a concept came twice";
  }
}

// Bases large enough for several units per outer set, where threads and
// shards have something to split.
inline std::vector<Quadruple> medium_base(uint32_t seed) {
  std::mt19937 rng(seed);
  // Blocks of shared facts over a sparse background, as concepts arise in
  // real data.
  std::vector<Quadruple> base = random_base(rng, {12, 8, 10, 5}, 0.04);
  std::uniform_int_distribution<int> pick(0, 11);
  for (int block = 0; block < 25; ++block) {
    const int u0 = pick(rng), t0 = pick(rng) % 8, r0 = pick(rng) % 10, d0 = pick(rng) % 5;
    for (int u = u0; u < std::min(12, u0 + 3); ++u)
      for (int t = t0; t < std::min(8, t0 + 2); ++t)
        for (int r = r0; r < std::min(10, r0 + 3); ++r)
          for (int d = d0; d < std::min(5, d0 + 2); ++d) base.push_back({u * 7 - 3, 100 - t * 5, r * 1000, d - 2});
  }
  std::shuffle(base.begin(), base.end(), rng);
  return base;
}

// Overlapping large boxes: few users, each in thousands of triples, so the
// outer search is cut below its root's children, and the concepts are the
// few intersections of the boxes.
inline std::vector<Quadruple> large_box_base() {
  std::mt19937 rng(99);
  std::vector<Quadruple> base;
  std::uniform_int_distribution<int> start(0, 60);
  for (int box = 0; box < 7; ++box) {
    const int u0 = box % 4, t0 = start(rng) % 8, r0 = start(rng), d0 = start(rng) % 6;
    for (int u = u0; u < u0 + 3; ++u)
      for (int t = t0; t < t0 + 6; ++t)
        for (int r = r0; r < r0 + 90; ++r)
          for (int d = d0; d < d0 + 4; ++d) base.push_back({u, t, r, d});
  }
  std::shuffle(base.begin(), base.end(), rng);
  return base;
}

// The full n^4 grid minus its n diagonal tuples: every outer set has
// about the root's extent and the work lies in the depth of the search.
inline std::vector<Quadruple> grid_minus_diagonal(int n) {
  std::vector<Quadruple> base;
  for (int u = 0; u < n; ++u)
    for (int t = 0; t < n; ++t)
      for (int r = 0; r < n; ++r)
        for (int d = 0; d < n; ++d)
          if (!(u == t && t == r && r == d)) base.push_back({u, t, r, d});
  return base;
}

#endif  // QUADMINE_TESTS_CLOSED_CLOSED_RUNS_H_
