// Projected parts of a sharded run (closed/part_relation.h): each part
// holds only the triples its share of the search meets, and the parts'
// records, concatenated in part order, are one whole run's records in its
// order, against the brute force kept in tests/closed.

#include "closed/internals/part_relation.h"
#include "closed/internals/packed_tuples.h"

#include "closed_runs.h"
#include "closed/closed_miner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using quadmine_closed::ConceptConstraints;
using quadmine_closed::mine_closed_concepts;
using quadmine_closed::MiningOptions;
using quadmine_closed::MiningStats;
using quadmine_closed::MinimumSizes;
using quadmine_closed::Quadruple;
using quadmine_closed::RecordWalk;

// The records of parts 1..count of `options`, one after the other.
std::vector<Record> concatenated(const std::vector<Quadruple>& base, MiningOptions options, int count) {
  std::vector<Record> all;
  for (int index = 1; index <= count; ++index) {
    options.shard_index = index;
    options.shard_count = count;
    const std::vector<Record> part = mine_with(base, options);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

RecordWalk walk_of(const std::vector<Quadruple>& base, int& walks) {
  return [&base, &walks](const std::function<void(const Quadruple&)>& take) {
    ++walks;
    for (const Quadruple& q : base) take(q);
  };
}

std::string describe(int round, MinimumSizes m, const ConceptConstraints& c, int parts, int threads) {
  std::ostringstream text;
  text << "round " << round << ", minimum " << m.users << " " << m.tags << " " << m.resources << " " << m.values
       << ", max sizes";
  for (int64_t s : c.max_sizes) text << " " << s;
  text << ", min area " << c.min_area << ", top " << c.top << ", " << parts << " parts on " << threads << " threads";
  return text.str();
}

// Random relations, minimum sizes, size and area bounds and --top: the
// whole run is the brute force's concepts within the bounds, and the N
// parts concatenated are the whole run, record for record; with --top K,
// the K largest of the concatenation (ties to the earlier) are the whole
// run's K.
TEST(PartRelationTest, PartsConcatenateToTheWholeRun) {
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<int> size(1, 5);
  std::uniform_int_distribution<int> small(1, 3);
  std::uniform_int_distribution<int> coin(0, 2);
  const double densities[] = {0.2, 0.45, 0.7, 0.95};
  for (int round = 0; round < 240; ++round) {
    const std::array<int, 4> sizes{size(rng), size(rng), size(rng), size(rng)};
    const std::vector<Quadruple> base = random_base(rng, sizes, densities[round % 4]);
    const MinimumSizes minimum =
        round % 3 == 0 ? MinimumSizes{1, 1, 1, 1} : MinimumSizes{small(rng), small(rng), small(rng), small(rng)};
    ConceptConstraints constraints;
    const int64_t least[4] = {minimum.users, minimum.tags, minimum.resources, minimum.values};
    for (size_t dim = 0; dim < 4; ++dim) {
      if (coin(rng) == 0) constraints.max_sizes[dim] = std::uniform_int_distribution<int64_t>(least[dim], 4)(rng);
    }
    if (coin(rng) == 0) constraints.min_area = std::uniform_int_distribution<int64_t>(1, 30)(rng);
    const std::vector<Record> whole = mine_with(base, options_for(minimum, 1, 1, 1, constraints));
    ASSERT_EQ(sorted(whole), bounded(brute_force(base, minimum), constraints))
        << describe(round, minimum, constraints, 1, 1);
    for (int parts : {2, 3, 7}) {
      for (int threads : {1, 2}) {
        ASSERT_EQ(concatenated(base, options_for(minimum, threads, 1, 1, constraints), parts), whole)
            << describe(round, minimum, constraints, parts, threads);
      }
    }
    ConceptConstraints top = constraints;
    top.top = std::uniform_int_distribution<int64_t>(1, 4)(rng);
    const std::vector<Record> whole_top = mine_with(base, options_for(minimum, 1, 1, 1, top));
    ASSERT_EQ(whole_top, top_of(whole, static_cast<size_t>(top.top))) << describe(round, minimum, top, 1, 1);
    for (int parts : {2, 3}) {
      ASSERT_EQ(top_of(concatenated(base, options_for(minimum, 1, 1, 1, top), parts), static_cast<size_t>(top.top)),
                whole_top)
          << describe(round, minimum, top, parts, 1);
    }
  }
}

// A complete core box, in which every element lies, and a random fringe
// around it: at minimum sizes of 2, the fringe's triples survive the
// reduction of step 0 (their elements are the core's) but not always the
// peeling of the root, so that the root's intent is its reduced extent's,
// not that of all the triples.
TEST(PartRelationTest, PartsOfACoreWithAFringeConcatenateToTheWholeRun) {
  std::mt19937 rng(4096);
  std::bernoulli_distribution fringe(0.08);
  const MinimumSizes minimums[] = {{2, 2, 2, 2}, {2, 2, 1, 1}, {1, 2, 2, 1}, {3, 1, 2, 1}};
  for (int round = 0; round < 120; ++round) {
    std::vector<Quadruple> base;
    for (int32_t u = 0; u < 5; ++u)
      for (int32_t t = 0; t < 4; ++t)
        for (int32_t r = 0; r < 4; ++r)
          for (int32_t d = 0; d < 3; ++d) {
            const bool core = u < 3 && t < 2 && r < 2 && d < 2;
            if (core || fringe(rng)) base.push_back({u, 10 + t, 100 + r, d});
          }
    const MinimumSizes minimum = minimums[round % 4];
    const std::vector<Record> whole = mine_with(base, options_for(minimum, 1, 1, 1));
    ASSERT_EQ(sorted(whole), brute_force(base, minimum)) << "round " << round;
    for (int parts : {2, 3, 5}) {
      ASSERT_EQ(concatenated(base, options_for(minimum, 1, 1, 1), parts), whole)
          << "round " << round << ", " << parts << " parts";
    }
  }
}

// Shapes where the root of the outer search matters: a complete box (its
// own closed set is the root's, an a-element in every triple), a box with
// one more sparse element, more parts than children, and an empty base.
TEST(PartRelationTest, TheRootAndEmptyPartsKeepTheWholeRun) {
  std::vector<Quadruple> box;
  for (int32_t u : {1, 2, 3})
    for (int32_t t : {11, 12})
      for (int32_t r : {101, 102})
        for (int32_t d : {7, 8}) box.push_back({u, t, r, d});
  std::vector<Quadruple> box_and_more = box;
  for (int32_t u : {1, 2, 3}) box_and_more.push_back({u, 13, 103, 9});
  box_and_more.push_back({4, 11, 101, 7});
  // At 1 1 2 2 the reduction of the root removes the triples without the
  // first user: its intent holds an a-element that not every triple has.
  const std::vector<Quadruple> peeled_root{
      {0, 10, 101, 0}, {0, 10, 101, 1}, {0, 12, 100, 1}, {0, 12, 101, 1}, {0, 13, 100, 0},
      {1, 10, 100, 0}, {1, 10, 100, 1}, {1, 10, 101, 0}, {1, 10, 101, 1}, {1, 11, 100, 0},
      {1, 11, 100, 1}, {1, 12, 100, 1}, {1, 12, 101, 0}, {1, 13, 100, 1}, {1, 13, 101, 1}};
  struct Case {
    const char* name;
    std::vector<Quadruple> base;
    MinimumSizes minimum;
  } const cases[] = {
      {"a root intent of the reduced root", peeled_root, {1, 1, 2, 2}},
      {"complete box", box, {1, 1, 1, 1}},
      {"complete box at 2 2 2 2", box, {2, 2, 2, 2}},
      {"box and more", box_and_more, {1, 1, 1, 1}},
      {"box and more at 3 1 1 1", box_and_more, {3, 1, 1, 1}},
      {"empty base", {}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<Record> whole = mine_with(c.base, options_for(c.minimum, 1, 1, 1));
    EXPECT_EQ(sorted(whole), brute_force(c.base, c.minimum)) << c.name;
    for (int parts = 2; parts <= 9; ++parts) {
      EXPECT_EQ(concatenated(c.base, options_for(c.minimum, 1, 1, 1), parts), whole)
          << c.name << ", " << parts << " parts";
    }
  }
}

// The part's relation holds only triples of its own children, whole, and
// all parts together hold every triple of the reduced base; the base is
// walked twice, and a walk gives what the records in memory give.
TEST(PartRelationTest, APartHoldsOnlyTheTriplesOfItsChildren) {
  std::mt19937 rng(36);
  // Four groups of users, each with triples of its own, and a few shared.
  std::vector<Quadruple> base;
  std::bernoulli_distribution keep(0.6);
  for (int32_t group = 0; group < 4; ++group)
    for (int32_t u = 0; u < 5; ++u)
      for (int32_t t = 0; t < 4; ++t)
        for (int32_t r = 0; r < 4; ++r)
          if (keep(rng)) base.push_back({group * 10 + u, 100 + group * 10 + t, 1000 + r, group});
  for (int32_t u = 0; u < 40; u += 3) base.push_back({u, 999, 5000, 9});
  const MinimumSizes minimum{1, 1, 1, 1};
  MiningStats whole_stats;
  const quadmine_closed::Relation whole = quadmine_closed::prepare_relation(base, minimum, whole_stats);
  const int parts = 4;
  size_t held = 0;
  std::vector<quadmine_closed::Id> children;
  for (int index = 1; index <= parts; ++index) {
    int walks = 0;
    MiningStats stats;
    const auto part = quadmine_closed::prepare_part_relation(walk_of(base, walks), minimum, index, parts, stats);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(walks, 2);
    EXPECT_EQ(stats.kept_quadruples, whole_stats.kept_quadruples);
    EXPECT_EQ(part->relation.dimension_of_role, whole.dimension_of_role);
    EXPECT_EQ(part->relation.original, whole.original);
    EXPECT_LT(part->relation.triples.size(), whole.triples.size()) << "part " << index;
    for (quadmine_closed::Id t = 0; t < part->relation.a_sets.num_objects(); ++t) {
      const auto row = part->relation.a_sets.row(t);
      const auto& triple = part->relation.triples[t];
      const int64_t in_whole = whole.find_triple(triple[0], triple[1], triple[2]);
      ASSERT_GE(in_whole, 0);
      const auto whole_row = whole.a_sets.row(static_cast<quadmine_closed::Id>(in_whole));
      EXPECT_TRUE(std::equal(row.begin(), row.end(), whole_row.begin(), whole_row.end())) << "a whole a-set";
      EXPECT_TRUE(std::any_of(row.begin(), row.end(), [&](quadmine_closed::Id a) {
        return std::binary_search(part->part.children.begin(), part->part.children.end(), a);
      })) << "a triple of the part's children";
    }
    held += part->relation.triples.size();
    children.insert(children.end(), part->part.children.begin(), part->part.children.end());
    int walks_mined = 0;
    CollectingSink walked;
    const MiningOptions options = options_for(minimum, 1, index, parts);
    mine_closed_concepts(walk_of(base, walks_mined), options, walked);
    EXPECT_EQ(walks_mined, 2);
    EXPECT_EQ(walked.records, mine_with(base, options)) << "part " << index;
  }
  EXPECT_GE(held, whole.triples.size());
  EXPECT_TRUE(std::is_sorted(children.begin(), children.end())) << "consecutive runs of children in order";
  EXPECT_EQ(std::adjacent_find(children.begin(), children.end()), children.end()) << "each child in one part";
}

// Dense ids past 64 bits cannot be packed: every part then holds the whole
// base and the search is divided by numbers as before, each concept in one
// part.
TEST(PartRelationTest, WideIdsFallBackToWholeBaseParts) {
  std::vector<Quadruple> base;
  for (int32_t i = 0; i < 70000; ++i) base.push_back({i, i, i, i});
  int walks = 0;
  MiningStats stats;
  EXPECT_FALSE(quadmine_closed::prepare_part_relation(walk_of(base, walks), {1, 1, 1, 1}, 1, 2, stats).has_value());
  const std::vector<Record> whole = mine_with(base, options_for({1, 1, 1, 1}, 1, 1, 1));
  ASSERT_EQ(whole.size(), base.size());
  EXPECT_EQ(sorted(concatenated(base, options_for({1, 1, 1, 1}, 1, 1, 1), 2)), sorted(whole));
}

}  // namespace

namespace {

using quadmine_closed::PackedTuples;

// Random records over dimensions of `sizes` elements, their ids spread by
// `spread` so that a table over their range and a sorted vector are both
// met.
std::vector<Quadruple> spread_base(std::mt19937& rng, size_t lines, const std::array<int32_t, 4>& sizes,
                                   const std::array<int32_t, 4>& spread) {
  std::vector<Quadruple> base;
  auto pick = [&](size_t dim) {
    return std::uniform_int_distribution<int32_t>(0, sizes[dim] - 1)(rng) * spread[dim] - 7;
  };
  for (size_t i = 0; i < lines; ++i) base.push_back({pick(0), pick(1), pick(2), pick(3)});
  return base;
}

RecordWalk walk_of(const std::vector<Quadruple>& base) {
  return [&base](const std::function<void(const Quadruple&)>& take) {
    for (const Quadruple& q : base) take(q);
  };
}

}  // namespace

// A part packs its base from two walks: the same dense ids, layout and
// keys as one run packs from the records, for ids dense and sparse.
TEST(PackedTuplesTest, AWalkPacksAsTheRecordsDo) {
  std::mt19937 rng(11);
  const struct {
    std::array<int32_t, 4> sizes;
    std::array<int32_t, 4> spread;
  } cases[] = {
      {{30, 20, 50, 5}, {1, 1, 1, 1}},
      {{30, 20, 50, 5}, {1000003, 3, 1, 40000000}},  // past any table: sorted values
      {{1, 1, 1, 1}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    const std::vector<Quadruple> base = spread_base(rng, 2000, c.sizes, c.spread);
    const std::optional<PackedTuples> from_records = quadmine_closed::pack_base(base);
    const std::optional<PackedTuples> from_walk = quadmine_closed::pack_walk(walk_of(base));
    ASSERT_TRUE(from_records && from_walk);
    EXPECT_EQ(from_walk->values, from_records->values);
    EXPECT_EQ(from_walk->grouping, from_records->grouping);
    EXPECT_EQ(from_walk->layout.shift, from_records->layout.shift);
    EXPECT_EQ(from_walk->keys, from_records->keys);
  }
  const std::vector<Quadruple> none;
  const std::optional<PackedTuples> empty = quadmine_closed::pack_walk(walk_of(none));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->keys.empty());
}

// The distinct pairs counted in a part's memory (bitmaps over ranges of
// the cells in turn, or the keys sorted by the pair) are those one run
// counts, and those of a plain count; values are the most numerous, so
// that the other three pairs take those ways.
TEST(PackedTuplesTest, PairsCountedInPlaceAreTheRunsPairs) {
  std::mt19937 rng(5);
  const std::array<std::array<int32_t, 4>, 3> shapes{{
      {40, 30, 20, 5000},      // one bitmap
      {1500, 700, 20, 5000},   // users x tags over several ranges
      {4000, 3000, 20, 5000},  // users x tags past the ranges: sorted in place
  }};
  for (const auto& sizes : shapes) {
    const std::vector<Quadruple> base = spread_base(rng, 6000, sizes, {1, 1, 1, 1});
    std::optional<PackedTuples> packed = quadmine_closed::pack_base(base);
    ASSERT_TRUE(packed);
    size_t distinct = 0;
    quadmine_closed::sort_and_reduce(*packed, MinimumSizes{1, 1, 1, 1}, distinct, 1);
    PackedTuples copy = *packed;
    const quadmine_closed::PairCounts run = quadmine_closed::count_pairs(*packed);
    const quadmine_closed::PairCounts part = quadmine_closed::count_pairs(copy, true);
    for (size_t x = 0; x < 4; ++x) {
      for (size_t y = x + 1; y < 4; ++y) {
        std::vector<std::pair<int32_t, int32_t>> plain;
        for (const Quadruple& q : base) {
          const std::array<int32_t, 4> f{q.user, q.tag, q.resource, q.value};
          plain.emplace_back(f[x], f[y]);
        }
        std::sort(plain.begin(), plain.end());
        const auto count = static_cast<uint64_t>(std::unique(plain.begin(), plain.end()) - plain.begin());
        EXPECT_EQ(run[x][y], count) << sizes[0] << " " << x << y;
        EXPECT_EQ(part[x][y], count) << sizes[0] << " " << x << y;
      }
    }
  }
}
