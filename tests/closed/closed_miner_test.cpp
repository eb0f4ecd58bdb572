// The exact mode's core against a brute-force enumerator kept here, plus the
// properties every result must have, shards, threads and the sink contract.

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

TEST(ClosedMinerTest, FixedCases) {
  std::vector<Quadruple> complete;
  for (int32_t u : {1, 2})
    for (int32_t t : {11, 12})
      for (int32_t r : {101, 102})
        for (int32_t d : {1001, 1002}) complete.push_back({u, t, r, d});
  struct Case {
    const char* name;
    std::vector<Quadruple> base;
    MinimumSizes minimum;
    std::vector<Record> expected;
  } cases[] = {
      {"complete 2x2x2x2 at 2 2 2 2", complete, {2, 2, 2, 2}, {{{{1, 2}, {11, 12}, {101, 102}, {1001, 1002}}}}},
      {"two tags of one user", {{1, 11, 101, 1001}, {1, 12, 101, 1001}}, {1, 1, 1, 1}, {{{{1}, {11, 12}, {101}, {1001}}}}},
      {"empty base", {}, {1, 1, 1, 1}, {}},
      {"one fact repeated", {{5, 6, 7, 8}, {5, 6, 7, 8}, {5, 6, 7, 8}}, {1, 1, 1, 1}, {{{{5}, {6}, {7}, {8}}}}},
      {"one fact below the minimum", {{5, 6, 7, 8}}, {1, 1, 1, 2}, {}},
      {"extreme ids", {{INT32_MIN, INT32_MAX, 0, -1}, {INT32_MAX, INT32_MAX, 0, -1}}, {2, 1, 1, 1},
       {{{{INT32_MIN, INT32_MAX}, {INT32_MAX}, {0}, {-1}}}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted(mine(c.base, c.minimum)), c.expected) << c.name;
    EXPECT_EQ(brute_force(c.base, c.minimum), c.expected) << c.name << " (brute force)";
  }
}

// Shapes include dimensions with a single element; densities from sparse to
// nearly complete.
TEST(ClosedMinerTest, MatchesBruteForceOnTinyRandomBases) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> size(1, 4);
  const double densities[] = {0.15, 0.4, 0.7, 0.95};
  for (int round = 0; round < 400; ++round) {
    const std::array<int, 4> sizes{size(rng), size(rng), size(rng), size(rng)};
    const std::vector<Quadruple> base = random_base(rng, sizes, densities[round % 4]);
    const MinimumSizes minimum = round % 5 == 0 ? MinimumSizes{1, 1, 1, 1} : random_minimum(rng);
    const std::vector<Record> expected = brute_force(base, minimum);
    ASSERT_EQ(sorted(mine(base, minimum)), expected)
        << "round " << round << " sizes " << sizes[0] << sizes[1] << sizes[2] << sizes[3] << " minimum "
        << minimum.users << minimum.tags << minimum.resources << minimum.values;
  }
}

// Sparse bases with a few values and many more resources and users, as a
// base of commits is: most units of step 2 there hold no box whose pairs
// share exactly their B, and are left before their set-up, and so are the
// subtrees of step 2 below which none can; whole, on threads, and with
// step 2's subtrees handed out from a few pairs on.
TEST(ClosedMinerTest, MatchesBruteForceOnSparseBasesWithBarrenUnits) {
  std::mt19937 rng(20270103);
  std::uniform_int_distribution<int> wide(4, 6);
  std::uniform_int_distribution<int> narrow(2, 3);
  const double densities[] = {0.08, 0.15, 0.3, 0.5};
  for (int round = 0; round < 60; ++round) {
    const std::array<int, 4> sizes{wide(rng), narrow(rng), wide(rng), narrow(rng) + 1};
    const std::vector<Quadruple> base = random_base(rng, sizes, densities[round % 4]);
    const MinimumSizes minimum = round % 3 == 0 ? random_minimum(rng) : MinimumSizes{1, 1, 1, 1};
    SCOPED_TRACE(testing::Message() << "round " << round << " sizes " << sizes[0] << sizes[1] << sizes[2]
                                    << sizes[3]);
    const std::vector<Record> expected = brute_force(base, minimum);
    // Tiny bases fill much of their grids: screened in every outer set, in
    // none, and as usual.
    for (size_t share : {size_t{1}, size_t{0}, MiningOptions().barren_screen_share}) {
      MiningOptions options = options_for(minimum, 1, 1, 1);
      options.barren_screen_share = share;
      const std::vector<Record> whole = mine_with(base, options);
      ASSERT_EQ(sorted(whole), expected) << "share " << share;
      options.threads = 3;
      options.subtree_pairs = 2;
      EXPECT_EQ(mine_with(base, options), whole) << "share " << share;
    }
  }
}

// The full n^4 grid less its diagonal tuples (x, x, x, x), with ids spread
// per dimension: every concept puts each x in exactly three of its sets.
std::vector<Quadruple> grid_without_diagonal(int n) {
  std::vector<Quadruple> base;
  for (int u = 0; u < n; ++u)
    for (int t = 0; t < n; ++t)
      for (int r = 0; r < n; ++r)
        for (int d = 0; d < n; ++d)
          if (!(u == t && t == r && r == d)) base.push_back({u * 3, 50 - t, r * 100, d - 1});
  return base;
}

// Dense relations, where step 4 runs on words and the units are searched on
// words: grids less their diagonal, whose concepts are known, and random
// relations of high density against the brute force.
TEST(ClosedMinerTest, MatchesBruteForceOnDenseBasesAndGrids) {
  for (int n = 1; n <= 4; ++n) {
    const std::vector<Quadruple> base = grid_without_diagonal(n);
    const std::vector<Record> found = sorted(mine(base, {1, 1, 1, 1}));
    // Each x is left out of one of the four sets, none left empty: 4^n
    // choices less the 4 that leave one set empty (none for n = 1, whose
    // grid is empty).
    const uint64_t expected_count = n == 1 ? 0 : (uint64_t{1} << (2 * n)) - 4;
    EXPECT_EQ(found, brute_force(base, {1, 1, 1, 1})) << "grid " << n;
    EXPECT_EQ(found.size(), expected_count) << "grid " << n;
    EXPECT_EQ(sorted(mine(base, {2, 1, 2, 1})), brute_force(base, {2, 1, 2, 1})) << "grid " << n;
  }
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<int> size(3, 5);
  const double densities[] = {0.6, 0.75, 0.85, 0.95};
  for (int round = 0; round < 60; ++round) {
    const std::array<int, 4> sizes{size(rng), size(rng), size(rng), size(rng)};
    const std::vector<Quadruple> base = random_base(rng, sizes, densities[round % 4]);
    const MinimumSizes minimum = round % 3 == 0 ? MinimumSizes{1, 1, 1, 1} : random_minimum(rng);
    ASSERT_EQ(sorted(mine(base, minimum)), brute_force(base, minimum))
        << "round " << round << " sizes " << sizes[0] << sizes[1] << sizes[2] << sizes[3];
  }
}

// More than 64 elements in each dimension: step 4 on sorted sets, and units
// too wide for words, sparse enough to be closed by rows.
TEST(ClosedMinerTest, ResultsOnWideSparseBasesAreClosedBoxesOnce) {
  std::mt19937 rng(31);
  std::vector<Quadruple> base = random_base(rng, {70, 70, 90, 80}, 0.0004);
  std::uniform_int_distribution<int> pick(0, 69);
  for (int block = 0; block < 30; ++block) {
    const int u0 = pick(rng), t0 = pick(rng), r0 = pick(rng), d0 = pick(rng);
    for (int u = u0; u < u0 + 2; ++u)
      for (int t = t0; t < t0 + 2; ++t)
        for (int r = r0; r < r0 + 20; ++r)
          for (int d = d0; d < d0 + 12; d += 1 + (r % 3)) base.push_back({u * 7 - 3, 100 - t * 5, r * 1000, d - 2});
  }
  for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 1, 2, 1}}) {
    const std::vector<Record> records = mine(base, minimum);
    EXPECT_FALSE(records.empty());
    expect_valid_result(base, minimum, records);
    EXPECT_EQ(mine(base, minimum, 3), records);
  }
}


// Ids too wide to pack (70,000 lone records, each its own concept, give
// every dimension 17 bits): a small random block whose elements lie far
// apart among the lone records' ids, so that a unit's few pairs span a wide
// range of d-elements. The block shares no element with the rest, so the
// run is its brute force and the lone records.
TEST(ClosedMinerTest, SmallUnitsAmongManyElementsMatchTheBruteForce) {
  std::vector<Quadruple> lone;
  for (int32_t i = 0; i < 70000; ++i) lone.push_back({2 * i, 2 * i, 2 * i, 2 * i});
  std::mt19937 rng(20270103);
  for (int round = 0; round < 4; ++round) {
    std::vector<Quadruple> block = random_base(rng, {3, 3, 3, 4}, 0.75);
    for (Quadruple& q : block) q = {q.user * 40000 + 1, q.tag * 40000 + 3, q.resource * 40000 + 5, q.value * 40000 + 7};
    std::vector<Quadruple> base = lone;
    base.insert(base.end(), block.begin(), block.end());
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 1, 1, 2}}) {
      std::vector<Record> expected = brute_force(block, minimum);
      if (minimum.users == 1) {
        for (const Quadruple& q : lone) expected.push_back(Record{{{q.user}, {q.tag}, {q.resource}, {q.value}}});
      }
      const std::vector<Record> found = mine(base, minimum);
      ASSERT_EQ(sorted(found), sorted(expected)) << "round " << round;
      ASSERT_EQ(mine(base, minimum, 3), found) << "round " << round;
    }
  }
}

TEST(ClosedMinerTest, ResultsOnLargerBasesAreClosedBoxesOnce) {
  const MinimumSizes minima[] = {{1, 1, 1, 1}, {2, 1, 1, 1}, {2, 2, 2, 2}, {1, 3, 1, 2}};
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    for (const MinimumSizes& minimum : minima) {
      const std::vector<Record> records = mine(base, minimum);
      expect_valid_result(base, minimum, records);
      if (minimum.users == 1 && minimum.tags == 1) {
        EXPECT_FALSE(records.empty()) << "seed " << seed;
      }
    }
  }
}

TEST(ClosedMinerTest, LineOrderDoesNotChangeTheSequence) {
  std::vector<Quadruple> base = medium_base(7);
  const std::vector<Record> first = mine(base, {1, 1, 1, 1});
  std::reverse(base.begin(), base.end());
  base.push_back(base.front());
  EXPECT_EQ(mine(base, {1, 1, 1, 1}), first);
}

TEST(ClosedMinerTest, ThreadsGiveTheSameSequence) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 1, 1, 2}}) {
      const std::vector<Record> one = mine(base, minimum, 1);
      EXPECT_EQ(mine(base, minimum, 2), one) << "seed " << seed;
      EXPECT_EQ(mine(base, minimum, 3), one) << "seed " << seed;
      // Records spilled to a temporary file come back in order.
      EXPECT_EQ(mine(base, minimum, 2, 1, 1, 7), one) << "seed " << seed << ", spilling";
    }
  }
}


TEST(ClosedMinerTest, LargeOuterSetsAreCutWithoutChangingTheResult) {
  const std::vector<Quadruple> base = large_box_base();
  for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 2, 2, 2}}) {
    MiningOptions options;
    options.minimum = minimum;
    quadmine_closed::MiningProgress progress;
    options.progress = &progress;
    CollectingSink sink;
    mine_closed_concepts(base, options, sink);
    // The root and one subtree per user would be 7 pieces: more means a
    // subtree was cut at its node, the case this base is here for.
    EXPECT_GT(progress.pieces_total.load(), 7u);
    const std::vector<Record>& one = sink.records;
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(mine(base, minimum, 2), one);
    EXPECT_EQ(mine(base, minimum, 3, 1, 1, 50), one) << "spilling";
    std::vector<Record> joined;
    for (int index = 1; index <= 3; ++index) {
      const std::vector<Record> part = mine(base, minimum, 1, index, 3);
      EXPECT_EQ(mine(base, minimum, 2, index, 3), part);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sorted(joined), sorted(one));
  }
}

// Users and tags each over overlapping blocks of thousands of (resource,
// value) pairs, most blocks shared by all: with one user and one tag a
// single unit holds the whole run, so with threads its step 3 is cut into
// pieces that run as tasks of their own; with more, the outer sets are
// large and the top of their step 2, nodes of thousands of pairs, is
// searched by the calling thread, the subtrees below by the threads.
std::vector<Quadruple> large_unit_base(int users, int tags) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> r_start(0, 300);
  std::uniform_int_distribution<int> d_start(0, 16);
  auto add_block = [&](std::set<std::pair<int, int>>& pairs) {
    const int r0 = r_start(rng), d0 = d_start(rng);
    for (int r = r0; r < r0 + 100; ++r)
      for (int d = d0; d < d0 + 8; ++d) pairs.emplace(r, d);
  };
  std::set<std::pair<int, int>> shared;
  for (int block = 0; block < 10; ++block) add_block(shared);
  std::vector<Quadruple> base;
  for (int u = 0; u < users; ++u) {
    for (int t = 0; t < tags; ++t) {
      std::set<std::pair<int, int>> pairs = shared;
      for (int block = 0; block < 2; ++block) add_block(pairs);
      for (const auto& [r, d] : pairs) base.push_back({u, t, r, d});
    }
  }
  std::shuffle(base.begin(), base.end(), rng);
  return base;
}

TEST(ClosedMinerTest, ThreadsShareTheWorkOfOneLargeUnit) {
  for (const auto& [users, tags] : {std::pair{1, 1}, std::pair{2, 3}}) {
    const std::vector<Quadruple> base = large_unit_base(users, tags);
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{1, 1, 20, 3}}) {
      SCOPED_TRACE(testing::Message() << users << " users, " << tags << " tags, minimum " << minimum.resources);
      const std::vector<Record> one = mine(base, minimum, 1);
      ASSERT_GT(one.size(), 10u);
      EXPECT_EQ(mine(base, minimum, 2), one);
      EXPECT_EQ(mine(base, minimum, 3, 1, 1, 40), one) << "spilling";
      EXPECT_EQ(mine(base, minimum, 2, 1, 2), mine(base, minimum, 1, 1, 2)) << "a shard";
    }
  }
}

// How a large outer set's work is divided (subtrees of step 2 handed out
// whole, units cut) does not change the result, with threads or shards:
// thresholds scaled down to bases of a few thousand triples put each
// mechanism to work: the top of step 2 searched to its leaves and every
// unit cut, the root's children some searched and some handed out, or
// every child of the root handed out and no unit cut; the shards' cut
// with its usual budget of pieces and with one piece a shard, where it
// stops cutting at once.
TEST(ClosedMinerTest, DividingLargeOuterSetsKeepsTheResult) {
  const std::vector<Quadruple> bases[] = {large_box_base(), large_unit_base(2, 3)};
  for (size_t b = 0; b < std::size(bases); ++b) {
    const std::vector<Quadruple>& base = bases[b];
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{1, 2, 3, 2}}) {
      const std::vector<Record> whole = mine(base, minimum);
      ASSERT_FALSE(whole.empty());
      for (const auto& thresholds : {std::pair{size_t{8}, size_t{8}}, std::pair{size_t{700}, size_t{300}},
                                     std::pair{size_t{1} << 30, size_t{1} << 30}}) {
        const size_t subtree_pairs = thresholds.first;
        const size_t cut_pairs = thresholds.second;
        SCOPED_TRACE(testing::Message() << "base " << b << ", minimum " << minimum.tags << minimum.resources
                                        << ", subtrees below " << subtree_pairs << " pairs, cuts from "
                                        << cut_pairs);
        auto divided = [&](int threads, int index, int count, size_t pieces_per_shard) {
          MiningOptions options = options_for(minimum, threads, index, count);
          options.subtree_pairs = subtree_pairs;
          options.cut_unit_pairs = cut_pairs;
          options.cut_pieces_per_shard = pieces_per_shard;
          options.unit_buffer_values = threads == 3 ? 60 : options.unit_buffer_values;
          return mine_with(base, options);
        };
        const size_t usual_pieces = MiningOptions().cut_pieces_per_shard;
        EXPECT_EQ(divided(2, 1, 1, usual_pieces), whole);
        EXPECT_EQ(divided(3, 1, 1, usual_pieces), whole) << "spilling";
        for (int count : {2, 5}) {
          for (size_t pieces_per_shard : {usual_pieces, size_t{1}}) {
            std::vector<Record> joined;
            for (int index = 1; index <= count; ++index) {
              const std::vector<Record> part = divided(1, index, count, pieces_per_shard);
              EXPECT_EQ(divided(2, index, count, pieces_per_shard), part)
                  << "shard " << index << "/" << count << ", " << pieces_per_shard << " pieces a shard";
              joined.insert(joined.end(), part.begin(), part.end());
            }
            EXPECT_EQ(sorted(joined), sorted(whole)) << count << " shards, " << pieces_per_shard << " pieces a shard";
          }
        }
      }
    }
  }
}

// Dense relations, the grid and random cells present with probability 3/4:
// the brute force's concepts, the same sequence on any number of threads
// (spilling or not), and shards that partition it.
TEST(ClosedMinerTest, DenseRelationsOnThreadsAndShardsMatchTheBruteForce) {
  std::mt19937 rng(41);
  const std::vector<Quadruple> bases[] = {grid_minus_diagonal(5), random_base(rng, {5, 5, 5, 6}, 0.75)};
  for (size_t b = 0; b < std::size(bases); ++b) {
    const std::vector<Quadruple>& base = bases[b];
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 1, 2, 1}}) {
      SCOPED_TRACE(testing::Message() << "base " << b << ", minimum " << minimum.users << minimum.resources);
      const std::vector<Record> whole = mine(base, minimum);
      ASSERT_EQ(sorted(whole), brute_force(base, minimum));
      for (int threads : {2, 3, 7}) EXPECT_EQ(mine(base, minimum, threads), whole) << threads << " threads";
      EXPECT_EQ(mine(base, minimum, 3, 1, 1, 40), whole) << "spilling";
      for (int count : {2, 3, 8}) {
        std::vector<Record> joined;
        for (int index = 1; index <= count; ++index) {
          const std::vector<Record> part = mine(base, minimum, 1, index, count);
          EXPECT_EQ(mine(base, minimum, 3, index, count), part) << "shard " << index << "/" << count;
          joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(sorted(joined), sorted(whole)) << count << " shards";
      }
    }
  }
}

// On the grid the root's children hold the whole run in a few subtrees of
// about the root's extent: step 1 is cut below them, or the threads would
// have one piece each at most (the root and its n children). The grid has
// 4^n - 4 concepts; the cut changes neither them nor their sequence, on
// threads or in shards.
TEST(ClosedMinerTest, ADenseRelationIsCutBelowTheRootsChildren) {
  for (int n : {7, 9}) {
    SCOPED_TRACE(testing::Message() << "n = " << n);
    const std::vector<Quadruple> base = grid_minus_diagonal(n);
    MiningOptions options;
    quadmine_closed::MiningProgress progress;
    options.progress = &progress;
    const std::vector<Record> whole = mine_with(base, options);
    EXPECT_GT(progress.pieces_total.load(), static_cast<uint64_t>(4 * (n + 1)));
    EXPECT_EQ(whole.size(), (uint64_t{1} << (2 * n)) - 4);
    if (n > 7) continue;
    EXPECT_EQ(mine(base, {1, 1, 1, 1}, 4), whole);
    std::vector<Record> joined;
    for (int index = 1; index <= 3; ++index) {
      const std::vector<Record> part = mine(base, {1, 1, 1, 1}, 2, index, 3);
      joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(sorted(joined), sorted(whole));
  }
}

TEST(ClosedMinerTest, ShardsPartitionTheResult) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    const MinimumSizes minimum{1, 1, 1, 1};
    const std::vector<Record> whole = sorted(mine(base, minimum));
    for (int count : {2, 3, 5}) {
      std::vector<Record> joined;
      for (int index = 1; index <= count; ++index) {
        const std::vector<Record> part = mine(base, minimum, 1, index, count);
        // A shard's sequence does not depend on the threads either.
        EXPECT_EQ(mine(base, minimum, 2, index, count), part);
        joined.insert(joined.end(), part.begin(), part.end());
      }
      // Equal after sorting, with the same size: every concept once.
      EXPECT_EQ(sorted(joined), whole) << "seed " << seed << ", " << count << " shards";
    }
  }
}

// Shards divide the search rather than repeat it: beyond step 1, which
// every shard walks, the nodes that N shards visit together stay close to
// those of one run, and no shard takes much more than its share.
TEST(ClosedMinerTest, ShardsDivideTheSearch) {
  std::mt19937 rng(11);
  const std::vector<Quadruple> base = random_base(rng, {60, 40, 40, 6}, 0.03);
  auto nodes_of = [&](int index, int count) {
    MiningOptions options;
    options.minimum = {1, 1, 1, 1};
    options.shard_index = index;
    options.shard_count = count;
    CollectingSink sink;
    const MiningStats stats = mine_closed_concepts(base, options, sink);
    return stats.nodes - stats.outer_nodes;
  };
  const uint64_t whole = nodes_of(1, 1);
  for (int count : {2, 8}) {
    uint64_t total = 0;
    uint64_t largest = 0;
    for (int index = 1; index <= count; ++index) {
      const uint64_t part = nodes_of(index, count);
      total += part;
      largest = std::max(largest, part);
    }
    EXPECT_LE(static_cast<double>(total), 1.3 * static_cast<double>(whole)) << count << " shards";
    EXPECT_LE(static_cast<double>(largest), 2.0 * static_cast<double>(whole) / count) << count << " shards";
  }
}

}  // namespace
