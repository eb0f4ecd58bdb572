// The search under noise tolerance and contiguous values against the
// tolerant brute force, the exact mode, and the properties of its results
// on larger bases; shards and threads.

#include "closed/internals/tolerant_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "closed/closed_miner.h"
#include "closed/internals/top_concepts.h"
#include "collecting_sink.h"
#include "tolerant_brute_force.h"

namespace {

using quadmine_closed::ConceptConstraints;
using quadmine_closed::MiningOptions;
using quadmine_closed::MinimumSizes;
using quadmine_closed::Quadruple;
using quadmine_closed::TolerantForm;

// An aggregate, so the tests fill it by position: {2, 1, 1} is two threads on the whole base, {1,
// 2, 3} the second of three shards on one thread. Shard indexes count from 1. A buffer size left
// out keeps the miner's own default.
struct Run {
  int threads = 1;
  int shard_index = 1;
  int shard_count = 1;
  size_t buffer_values = MiningOptions().unit_buffer_values;
};

// The mining options of a run of these tests.
MiningOptions options_of(MinimumSizes minimum, const ConceptConstraints& constraints, Run run) {
  MiningOptions options;
  options.minimum = minimum;
  options.constraints = constraints;
  options.threads = run.threads;
  options.shard_index = run.shard_index;
  options.shard_count = run.shard_count;
  options.unit_buffer_values = run.buffer_values;
  return options;
}

// The records in the order mined, each with its absent tuples.
std::vector<TolerantRecord> mine(const std::vector<Quadruple>& base, MinimumSizes minimum,
                                 const ConceptConstraints& constraints, Run run = {}) {
  const MiningOptions options = options_of(minimum, constraints, run);
  CollectingSink sink;
  quadmine_closed::mine_closed_concepts(base, options, sink);
  std::vector<TolerantRecord> out;
  for (size_t i = 0; i < sink.records.size(); ++i) out.emplace_back(sink.records[i], sink.absent[i]);
  return out;
}

// Takes its list by value, so the caller's copy stays in mined order. It is needed wherever the
// other side comes from the brute force, which returns its records sorted, or from shards joined
// one after another.
std::vector<TolerantRecord> sorted_records(std::vector<TolerantRecord> records) {
  std::sort(records.begin(), records.end());
  return records;
}

// A gap of -1 switches the contiguity check off, as accepted() looks at gaps only from 0 up. The
// size and area bounds keep their defaults, and callers set them afterwards.
ConceptConstraints noise(int64_t u, int64_t t, int64_t r, int64_t d, int64_t gap = -1) {
  ConceptConstraints c;
  c.noise = {u, t, r, d};
  c.gap = gap;
  return c;
}

// The values spread unevenly, so that gaps of 0 to 3 cut differently.
constexpr std::array<int32_t, 4> kValues{-2, -1, 1, 4};



// Each expected list must be written in sorted order: the brute force result is compared with it
// as it stands, and the mined one after sorting.
TEST(TolerantSearchTest, FixedCases) {
  std::vector<Quadruple> holed;
  for (int32_t u : {1, 2})
    for (int32_t t : {11, 12})
      for (int32_t r : {101, 102})
        for (int32_t d : {1001, 1002})
          if (!(u == 2 && t == 12 && r == 102 && d == 1002)) holed.push_back({u, t, r, d});
  const Record whole{{{1, 2}, {11, 12}, {101, 102}, {1001, 1002}}};
  const Record years_apart{{{1}, {11}, {101}, {2000, 2003}}};
  struct Case {
    const char* name;
    std::vector<Quadruple> base;
    MinimumSizes minimum;
    ConceptConstraints constraints;
    std::vector<TolerantRecord> expected;
  } cases[] = {
      {"one hole tolerated everywhere", holed, {2, 2, 2, 2}, noise(1, 1, 1, 1), {{whole, 1}}},
      // A hole counts against an element of every dimension.
      {"one hole, values intolerant", holed, {2, 2, 2, 2}, noise(1, 1, 1, 0), {}},
      {"one hole, values intolerant, smaller boxes", holed, {1, 1, 1, 1}, noise(1, 1, 1, 0),
       {{{{{1}, {11, 12}, {101, 102}, {1001, 1002}}}, 0},
        {{{{1, 2}, {11}, {101, 102}, {1001, 1002}}}, 0},
        {{{{1, 2}, {11, 12}, {101}, {1001, 1002}}}, 0},
        {{{{1, 2}, {11, 12}, {101, 102}, {1001}}}, 0}}},
      {"years three apart, gap 3", {{1, 11, 101, 2000}, {1, 11, 101, 2003}}, {1, 1, 1, 1}, noise(0, 0, 0, 0, 3),
       {{years_apart, 0}}},
      {"years three apart, gap 2", {{1, 11, 101, 2000}, {1, 11, 101, 2003}}, {1, 1, 1, 1}, noise(0, 0, 0, 0, 2),
       {{{{{1}, {11}, {101}, {2000}}}, 0}, {{{{1}, {11}, {101}, {2003}}}, 0}}},
      {"a middle year joins two", {{1, 11, 101, 2000}, {1, 11, 101, 2002}, {2, 11, 101, 2001}, {1, 11, 101, 2004}},
       {1, 1, 1, 2}, noise(2, 3, 3, 1, 2),
       {{{{{1}, {11}, {101}, {2000, 2001, 2002, 2004}}}, 1},
        {{{{1, 2}, {11}, {101}, {2000, 2001, 2002}}}, 3},
        {{{{1, 2}, {11}, {101}, {2001, 2002, 2004}}}, 3}}},
  };
  // Both searches face the same hand-written answers, so a mistake they shared would still show.
  // In the last case, users {1, 2} over 2000 to 2002 miss three tuples: user 1 lacks 2001, user 2
  // lacks 2000 and 2002. That fits the user tolerance of 2 and the value tolerance of 1. Adding
  // 2004 would give user 2 a third miss, so the box is maximal.
  for (const Case& c : cases) {
    EXPECT_EQ(sorted_records(mine(c.base, c.minimum, c.constraints)), c.expected) << c.name;
    EXPECT_EQ(tolerant_brute_force(c.base, c.minimum, c.constraints), c.expected) << c.name << " (brute force)";
  }
}

// A tiny random case of round `round`: at most 9 elements in all, tolerances
// 0 to 2 (never all 0), gaps off and 0 to 3, bounds every fourth round and
// a least area every fourth.
struct TinyCase {
  std::vector<Quadruple> base;
  ConceptConstraints constraints;
  MinimumSizes minimum;
};

TinyCase tiny_case(std::mt19937& rng, int round) {
  std::uniform_int_distribution<int> size(1, 3), tolerance(0, 2), gap(-1, 3), least(1, 2);
  const double densities[] = {0.3, 0.6, 0.85};
  std::array<int, 4> sizes{size(rng), size(rng), size(rng), size(rng) + 1};
  while (sizes[0] + sizes[1] + sizes[2] + sizes[3] > 9) --sizes[static_cast<size_t>(round % 3)];
  TinyCase tiny;
  tiny.base = random_base(rng, sizes, densities[round % 3], kValues);
  ConceptConstraints& c = tiny.constraints;
  c = noise(tolerance(rng), tolerance(rng), tolerance(rng), tolerance(rng), gap(rng));
  if (round % 4 == 1) c.max_sizes = {2, 0, 0, 2};
  if (round % 4 == 2) c.min_area = 4;
  if (!c.tolerant()) c.noise[static_cast<size_t>(round % 4)] = 1;
  tiny.minimum = MinimumSizes{least(rng), least(rng), 1, least(rng)};
  return tiny;
}

// Tolerances 0 to 2, gaps off and 0 to 3, bounds now and then; shards and
// threads on the same bases.
TEST(TolerantSearchTest, MatchesBruteForceOnTinyRandomBases) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 1500; ++round) {
    const TinyCase tiny = tiny_case(rng, round);
    const std::vector<Quadruple>& base = tiny.base;
    const ConceptConstraints& c = tiny.constraints;
    const MinimumSizes& minimum = tiny.minimum;
    const std::vector<TolerantRecord> expected = tolerant_brute_force(base, minimum, c);
    const std::vector<TolerantRecord> whole = mine(base, minimum, c);
    ASSERT_EQ(sorted_records(whole), expected)
        << "round " << round << " noise " << c.noise[0] << c.noise[1] << c.noise[2] << c.noise[3] << " gap " << c.gap;
    EXPECT_EQ(mine(base, minimum, c, {2, 1, 1}), whole) << "round " << round << ", two threads";
    for (int count = 2; count <= 3; ++count) {
      std::vector<TolerantRecord> parts;
      for (int index = 1; index <= count; ++index) {
        const std::vector<TolerantRecord> part = mine(base, minimum, c, {1, index, count});
        parts.insert(parts.end(), part.begin(), part.end());
      }
      EXPECT_EQ(sorted_records(parts), expected) << "round " << round << ", " << count << " shards";
    }
  }
}

// The records of the tolerant search in `form`, in the order handed over;
// with constraints.top = K, through the K best in front of the sink, whose
// floor the search reads, as mine_closed_concepts does.
std::vector<TolerantRecord> mine_in(const std::vector<Quadruple>& base, MinimumSizes minimum,
                                    const ConceptConstraints& constraints, TolerantForm form, Run run = {}) {
  const MiningOptions options = options_of(minimum, constraints, run);
  CollectingSink sink;
  quadmine_closed::MiningStats stats;
  if (constraints.top > 0) {
    quadmine_closed::TopConcepts top(static_cast<uint64_t>(constraints.top), sink);
    quadmine_closed::mine_tolerant_concepts(base, options, top, stats, &top.floor(), form);
    top.finish();
  } else {
    quadmine_closed::mine_tolerant_concepts(base, options, sink, stats, nullptr, form);
  }
  std::vector<TolerantRecord> out;
  for (size_t i = 0; i < sink.records.size(); ++i) out.emplace_back(sink.records[i], sink.absent[i]);
  return out;
}

// What --top K must give after the whole run `ordered`: the K of largest
// area, ties to the earlier, in their order.
std::vector<TolerantRecord> best_of(const std::vector<TolerantRecord>& ordered, size_t keep) {
  std::vector<Record> boxes;
  for (const auto& record : ordered) boxes.push_back(record.first);
  const std::vector<Record> kept = top_of(boxes, keep);
  std::vector<TolerantRecord> out;
  size_t at = 0;
  for (const auto& record : ordered) {
    if (at < kept.size() && record.first == kept[at]) {
      out.push_back(record);
      ++at;
    }
  }
  return out;
}

// The records of `ordered` of area at least `least`, in their order.
std::vector<TolerantRecord> with_area(const std::vector<TolerantRecord>& ordered, uint64_t least) {
  std::vector<TolerantRecord> out;
  for (const auto& record : ordered)
    if (area_of(record.first) >= least) out.push_back(record);
  return out;
}

// Blocks of facts with holes over a sparse background, as noisy groups
// arise in real data.
std::vector<Quadruple> medium_base(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Quadruple> base;
  std::bernoulli_distribution background(0.03), hole(0.08);
  // The grid has 12 * 8 * 10 * 6 = 5760 cells, of which about 170 become background facts. Values
  // run from 2000 to 2010 in steps of 2, so a gap of 2 lets a box hold neighbouring steps but not
  // skip one.
  for (int u = 0; u < 12; ++u)
    for (int t = 0; t < 8; ++t)
      for (int r = 0; r < 10; ++r)
        for (int d = 0; d < 6; ++d)
          if (background(rng)) base.push_back({u, t, r, 2000 + 2 * d});
  std::uniform_int_distribution<int> pick(0, 11);
  for (int block = 0; block < 12; ++block) {
    // The remainders fold a draw of 0 to 11 into the smaller dimensions. Blocks are cut at the
    // grid's edge: u0 = 11 leaves a single user. Blocks may also overlap each other and the
    // background, so the same tuple can stand in the base more than once.
    const int u0 = pick(rng), t0 = pick(rng) % 8, r0 = pick(rng) % 10, d0 = pick(rng) % 6;
    for (int u = u0; u < std::min(12, u0 + 3); ++u)
      for (int t = t0; t < std::min(8, t0 + 3); ++t)
        for (int r = r0; r < std::min(10, r0 + 3); ++r)
          for (int d = d0; d < std::min(6, d0 + 3); ++d)
            if (!hole(rng)) base.push_back({u, t, r, 2000 + 2 * d});
  }
  std::shuffle(base.begin(), base.end(), rng);
  return base;
}

// Without noise or gap the search finds the exact mode's concepts.
TEST(TolerantSearchTest, WithoutToleranceFindsTheExactConcepts) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    for (const MinimumSizes& minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 2, 2, 2}, MinimumSizes{1, 3, 1, 2}}) {
      MiningOptions options;
      options.minimum = minimum;
      CollectingSink exact, tolerant;
      quadmine_closed::mine_closed_concepts(base, options, exact);
      quadmine_closed::MiningStats stats;
      // Called directly, with the constraints left at their defaults, so that the tolerant search
      // itself runs on a problem the exact mode can also solve.
      quadmine_closed::mine_tolerant_concepts(base, options, tolerant, stats);
      // Only the set of concepts has to agree, as the two searches may find them in different
      // orders.
      EXPECT_EQ(sorted(tolerant.records), sorted(exact.records)) << "seed " << seed;
      EXPECT_EQ(stats.concepts, exact.records.size());
      // With no noise allowed a box can have no holes, so each absent count must be 0.
      EXPECT_EQ(std::count(tolerant.absent.begin(), tolerant.absent.end(), 0u),
                static_cast<std::ptrdiff_t>(tolerant.absent.size()));
    }
  }
}

// Every record accepted, maximal, within its bounds, with its absent
// tuples, and none twice.
void expect_valid(const std::vector<Quadruple>& base, MinimumSizes minimum, const ConceptConstraints& c,
                  const std::vector<TolerantRecord>& records) {
  // The brute force is out of reach for these bases: the 36 elements of medium_base would mean
  // about 2^36 boxes. So each record is checked on its own terms, which proves the records right
  // but would not reveal a missing one.
  const PlainRelation relation(base);
  const std::array<int64_t, 4> least{minimum.users, minimum.tags, minimum.resources, minimum.values};
  std::set<Record> seen;
  for (const auto& [box, absent] : records) {
    int64_t area = 1;
    for (size_t d = 0; d < 4; ++d) {
      const int64_t size = static_cast<int64_t>(box[d].size());
      area *= size;
      EXPECT_GE(size, least[d]);
      if (c.max_sizes[d] != 0) {
        EXPECT_LE(size, c.max_sizes[d]);
      }
      // The steps below rely on this order: accepted() measures gaps between neighbours in the
      // list, and binary_search needs a sorted range.
      EXPECT_TRUE(std::is_sorted(box[d].begin(), box[d].end()));
    }
    EXPECT_GE(area, c.min_area);
    // A fatal assertion leaves only this helper, and the calling test goes on with its next
    // statement.
    ASSERT_TRUE(accepted(relation, box, c));
    EXPECT_EQ(absent, absent_tuples(relation, box));
    // Trying one element at a time is enough. Absent counts never rise when elements leave a box,
    // and of several added values the one nearest the box still keeps the gap. The maximum sizes
    // are not consulted for the grown box: with a maximum of 3 users, three users out of a
    // possible four are no valid record.
    for (size_t d = 0; d < 4; ++d) {
      for (int32_t e : relation.elements[d]) {
        if (std::binary_search(box[d].begin(), box[d].end(), e)) continue;
        Record grown = box;
        grown[d].insert(std::upper_bound(grown[d].begin(), grown[d].end(), e), e);
        ASSERT_FALSE(accepted(relation, grown, c)) << "element " << e << " of dimension " << d << " extends a record";
      }
    }
    EXPECT_TRUE(seen.insert(box).second) << "a record came twice";
  }
}

TEST(TolerantSearchTest, ResultsOnLargerBasesAreMaximalAcceptedBoxesOnce) {
  struct Setting {
    MinimumSizes minimum;
    ConceptConstraints constraints;
  };
  // Mixes noise, gap, maximum sizes and area. A 2 x 2 x 2 x 2 box has area 16 and is dropped,
  // while 3 x 3 x 3 x 1 has 27 and may stay.
  ConceptConstraints bounded = noise(1, 1, 1, 1, 2);
  bounded.max_sizes = {3, 0, 3, 0};
  bounded.min_area = 20;
  const Setting settings[] = {{{2, 2, 2, 2}, noise(1, 1, 1, 1)},
                              {{2, 2, 2, 2}, noise(2, 2, 2, 2)},
                              {{1, 1, 1, 2}, noise(0, 0, 0, 0, 2)},
                              {{2, 2, 2, 1}, bounded}};
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    for (const Setting& s : settings) {
      const std::vector<TolerantRecord> records = mine(base, s.minimum, s.constraints);
      expect_valid(base, s.minimum, s.constraints, records);
      EXPECT_EQ(mine(base, s.minimum, s.constraints, {3, 1, 1}), records) << "seed " << seed << ", threads";
      std::vector<TolerantRecord> parts;
      for (int index = 1; index <= 3; ++index) {
        const std::vector<TolerantRecord> part = mine(base, s.minimum, s.constraints, {1, index, 3});
        parts.insert(parts.end(), part.begin(), part.end());
      }
      EXPECT_EQ(sorted_records(parts), sorted_records(records)) << "seed " << seed << ", shards";
      std::vector<Quadruple> reordered = base;
      std::reverse(reordered.begin(), reordered.end());
      // Unsorted again: the order of the records must follow from the facts in the base, not from
      // the order in which they were listed.
      EXPECT_EQ(mine(reordered, s.minimum, s.constraints), records) << "seed " << seed << ", line order";
    }
  }
}

// Threads share the seeds in tasks of a few hundred: on a base of
// thousands of tuples whose concepts lie all along the seeds, the records
// reach the sink in the one-thread order, also when the tasks' buffers
// spill to their temporary files at once.
TEST(TolerantSearchTest, ThreadsKeepTheOrderAcrossManyTasks) {
  std::mt19937 rng(7);
  std::bernoulli_distribution hole(0.05);
  std::vector<Quadruple> base;
  for (int block = 0; block < 60; ++block) {
    // Users and resources are separate for each block, while tags and values overlap between
    // blocks. Block 7 has users and resources 21 to 23, tags 3 to 5 and values 2002 to 2004.
    // Before holes the 60 blocks hold 60 * 81 = 4860 tuples.
    for (int u = 0; u < 3; ++u)
      for (int t = 0; t < 3; ++t)
        for (int r = 0; r < 3; ++r)
          for (int d = 0; d < 3; ++d)
            if (!hole(rng)) base.push_back({block * 3 + u, t + block % 4, block * 3 + r, 2000 + d + block % 5});
  }
  std::shuffle(base.begin(), base.end(), rng);
  const MinimumSizes minimum{2, 2, 2, 2};
  const ConceptConstraints c = noise(1, 1, 1, 1);
  const std::vector<TolerantRecord> records = mine(base, minimum, c);
  // Guards the comparisons below, which would prove little about order on a nearly empty result.
  ASSERT_GE(records.size(), 60u);
  for (int threads : {2, 3}) {
    EXPECT_EQ(mine(base, minimum, c, {threads, 1, 1}), records) << threads << " threads";
    // The fourth member is the buffer size, here a single value, which forces the spilling.
    EXPECT_EQ(mine(base, minimum, c, {threads, 1, 1, 1}), records) << threads << " threads, spilling";
  }
  std::vector<TolerantRecord> parts;
  for (int index = 1; index <= 2; ++index) {
    const std::vector<TolerantRecord> part = mine(base, minimum, c, {2, index, 2});
    parts.insert(parts.end(), part.begin(), part.end());
  }
  EXPECT_EQ(sorted_records(parts), sorted_records(records));
}

// The real base named by QUADMINE_CURL_SMALL (read in place), when given.
TEST(TolerantSearchTest, ResultsOnARealBaseAreMaximalAcceptedBoxesOnce) {
  const char* path = std::getenv("QUADMINE_CURL_SMALL");
  if (path == nullptr || path[0] == '\0') GTEST_SKIP() << "QUADMINE_CURL_SMALL names no base";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::vector<Quadruple> base;
  // Reads four numbers at a time and stops at the first failed extraction, so an incomplete last
  // tuple is not added.
  for (Quadruple q{}; in >> q.user >> q.tag >> q.resource >> q.value;) base.push_back(q);
  ASSERT_FALSE(base.empty());
  const MinimumSizes minimum{2, 2, 2, 2};
  const ConceptConstraints c = noise(1, 1, 1, 1);
  const std::vector<TolerantRecord> records = mine(base, minimum, c);
  // Checked separately because expect_valid passes on an empty list.
  EXPECT_FALSE(records.empty());
  expect_valid(base, minimum, c, records);
}

// The list form and the bitset form count the same tuples, so they make
// the same nodes and hand over the same records in the same order, and
// both find what the brute force finds; on small relations, where
// kChosen takes the bitset form, and on one too large for it.
TEST(TolerantSearchTest, TheListAndBitsetFormsGiveTheSameRecords) {
  std::mt19937 rng(20270102);
  for (int round = 0; round < 600; ++round) {
    const TinyCase tiny = tiny_case(rng, round);
    const std::vector<Quadruple>& base = tiny.base;
    const ConceptConstraints& c = tiny.constraints;
    const MinimumSizes& minimum = tiny.minimum;
    const std::vector<TolerantRecord> list = mine_in(base, minimum, c, TolerantForm::kList);
    ASSERT_EQ(mine_in(base, minimum, c, TolerantForm::kBitset), list) << "round " << round;
    ASSERT_EQ(sorted_records(list), tolerant_brute_force(base, minimum, c)) << "round " << round;
  }
  // Dense blocks: deeper trees, U full and closed often.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 dense(seed);
    const std::vector<Quadruple> base = random_base(dense, {5, 5, 4, 4}, 0.8, kValues);
    for (const ConceptConstraints& c : {noise(1, 1, 1, 1), noise(2, 1, 2, 1), noise(1, 1, 1, 1, 2)}) {
      const MinimumSizes minimum{2, 2, 1, 2};
      const std::vector<TolerantRecord> list = mine_in(base, minimum, c, TolerantForm::kList);
      EXPECT_EQ(mine_in(base, minimum, c, TolerantForm::kBitset), list) << "seed " << seed;
      EXPECT_EQ(mine_in(base, minimum, c, TolerantForm::kBitset, {3, 1, 1}), list) << "seed " << seed << ", threads";
      expect_valid(base, minimum, c, list);
    }
  }
  // More than 64 users: kBitset falls back to the list form.
  std::vector<Quadruple> wide = medium_base(5);
  for (const Quadruple& q : medium_base(6)) wide.push_back({q.user + 60, q.tag, q.resource, q.value});
  const ConceptConstraints c = noise(1, 1, 1, 1);
  EXPECT_EQ(mine_in(wide, {2, 2, 2, 2}, c, TolerantForm::kBitset), mine_in(wide, {2, 2, 2, 2}, c, TolerantForm::kList));
}

// Without an area bound or a gap, the bitset form runs on words
// (tolerant_masks.cpp), reusing a node's tests of U after its left child
// and judging elements of S by their counts with U + V only: the same
// records in the same order as the list form, seeded and from the single
// root, with maximum sizes, on relations dense enough for deep trees,
// and the brute force's concepts where it can enumerate them; with the
// processor's vector popcount (where it has one) and without.
TEST(TolerantSearchTest, TheWordFormGivesTheListFormsRecords) {
  struct Shape {
    std::array<int, 4> sizes;
    double density;
    bool brute;
  };
  const Shape shapes[] = {
      {{3, 3, 3, 3}, 0.8, true}, {{4, 3, 3, 3}, 0.7, true}, {{6, 5, 5, 4}, 0.8, false}, {{8, 8, 4, 4}, 0.5, false},
      {{64, 2, 2, 2}, 0.9, false},   // a dimension of 64 elements: every bit of its words
      {{9, 8, 9, 2}, 0.5, false}};  // planes of two words, candidates past the first four
  std::mt19937 rng(2027);
  for (const Shape& shape : shapes) {
    const std::vector<Quadruple> base = random_base(rng, shape.sizes, shape.density, kValues);
    struct Run2 {
      MinimumSizes minimum;
      ConceptConstraints constraints;
    };
    ConceptConstraints capped = noise(1, 1, 1, 1);
    capped.max_sizes = {3, 0, 3, 0};
    const Run2 runs[] = {{{2, 2, 1, 2}, noise(1, 1, 1, 1)},
                         {{2, 2, 2, 2}, noise(2, 1, 2, 1)},
                         {{2, 1, 2, 2}, capped},
                         {{1, 1, 1, 1}, noise(1, 1, 1, 1)},   // from the single root
                         {{2, 2, 1, 1}, noise(2, 2, 2, 2)}};  // the root as well
    for (const Run2& run : runs) {
      if (!shape.brute && run.minimum.users == 1) continue;  // the root of a larger relation: too long
      const std::string name = std::to_string(shape.sizes[0]) + "x" + std::to_string(shape.sizes[1]) + " at " +
                               std::to_string(run.minimum.users) + std::to_string(run.minimum.tags) +
                               std::to_string(run.minimum.resources) + std::to_string(run.minimum.values);
      const std::vector<TolerantRecord> list = mine_in(base, run.minimum, run.constraints, TolerantForm::kList);
      ASSERT_EQ(mine_in(base, run.minimum, run.constraints, TolerantForm::kBitset), list) << name;
      ASSERT_EQ(mine_in(base, run.minimum, run.constraints, TolerantForm::kBitset, {3, 1, 1}), list) << name;
      ASSERT_EQ(mine_in(base, run.minimum, run.constraints, TolerantForm::kBitsetScalar), list) << name << ", scalar";
      if (shape.brute) {
        EXPECT_EQ(sorted_records(list), tolerant_brute_force(base, run.minimum, run.constraints)) << name;
      } else {
        expect_valid(base, run.minimum, run.constraints, list);
      }
    }
  }
}

// --top K and --min-area prune the search (and, seeded, drop elements and
// hand each seed's concepts over in the unpruned order): the result is
// what the whole run gives, filtered or cut to the K best, in the same
// order, in both forms, for every thread count, and per shard.
TEST(TolerantSearchTest, TopAndMinimumAreaKeepTheWholeRunsOrder) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> tolerance(0, 2), least(1, 2);
  struct Shape {
    std::array<int, 4> sizes;
    double density;
  };
  const Shape shapes[] = {{{3, 3, 3, 3}, 0.6}, {{4, 4, 3, 3}, 0.8}, {{5, 4, 4, 3}, 0.85}, {{2, 3, 3, 4}, 0.4}};
  for (int round = 0; round < 100; ++round) {
    const Shape& shape = shapes[round % 4];
    const std::vector<Quadruple> base = random_base(rng, shape.sizes, shape.density, kValues);
    ConceptConstraints c = noise(tolerance(rng), tolerance(rng), tolerance(rng), tolerance(rng), round % 5 == 0 ? 1 : -1);
    if (!c.tolerant()) c.noise[static_cast<size_t>(round % 4)] = 1;
    if (round % 7 == 3) c.max_sizes = {3, 0, 2, 0};
    // Every fourth round from a single root (no seeds).
    const MinimumSizes minimum = round % 4 == 3 ? MinimumSizes{1, 1, 1, 1} : MinimumSizes{least(rng), 2, 1, least(rng)};
    if (round % 4 == 3) c.noise = {2, 2, 2, 2};
    const TolerantForm form = round % 2 == 0 ? TolerantForm::kBitset : TolerantForm::kList;
    const std::vector<TolerantRecord> whole = mine_in(base, minimum, c, form);
    const std::string name = "round " + std::to_string(round);
    for (uint64_t area : {4u, 9u, 16u}) {
      ConceptConstraints bounded_area = c;
      bounded_area.min_area = static_cast<int64_t>(area);
      EXPECT_EQ(mine_in(base, minimum, bounded_area, form), with_area(whole, area)) << name << ", area " << area;
    }
    for (int64_t keep : {1, 2, 5}) {
      ConceptConstraints top = c;
      top.top = keep;
      const std::vector<TolerantRecord> expected = best_of(whole, static_cast<size_t>(keep));
      for (int threads : {1, 2, 3}) {
        EXPECT_EQ(mine_in(base, minimum, top, form, {threads, 1, 1}), expected)
            << name << ", top " << keep << ", " << threads << " threads";
      }
      for (int index = 1; index <= 2; ++index) {
        const std::vector<TolerantRecord> part = mine_in(base, minimum, c, form, {1, index, 2});
        EXPECT_EQ(mine_in(base, minimum, top, form, {1, index, 2}), best_of(part, static_cast<size_t>(keep)))
            << name << ", top " << keep << ", shard " << index;
      }
    }
  }
}

// On sparse bases with noisy blocks, where rows and pairs of few tuples
// bound a seed's candidates and a child's area before its tuples are
// walked: --top K and --min-area still give what the whole run gives, cut
// to the K best or filtered, in its order, in both forms and for 1 and 3
// threads.
TEST(TolerantSearchTest, TopAndMinimumAreaOnSparseBlocksKeepTheWholeRunsOrder) {
  struct Case {
    ConceptConstraints constraints;
    MinimumSizes minimum;
  };
  const Case cases[] = {{noise(1, 1, 1, 1), {2, 2, 1, 1}}, {noise(2, 2, 2, 2), {2, 2, 2, 2}},
                        {noise(2, 1, 0, 2), {2, 2, 1, 1}}, {noise(1, 2, 1, 1, 2), {1, 2, 2, 1}}};
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const std::vector<Quadruple> base = medium_base(seed);
    for (const auto& [c, minimum] : cases) {
      {
        const std::string name = "seed " + std::to_string(seed) + ", noise " + std::to_string(c.noise[0]) +
                                 std::to_string(c.noise[1]) + std::to_string(c.noise[2]) +
                                 std::to_string(c.noise[3]) + ", least " + std::to_string(minimum.users) +
                                 std::to_string(minimum.tags) + std::to_string(minimum.resources) +
                                 std::to_string(minimum.values);
        const std::vector<TolerantRecord> whole = mine_in(base, minimum, c, TolerantForm::kList);
        for (const TolerantForm form : {TolerantForm::kList, TolerantForm::kBitset}) {
          for (uint64_t area : {12u, 24u, 40u}) {
            ConceptConstraints bounded_area = c;
            bounded_area.min_area = static_cast<int64_t>(area);
            EXPECT_EQ(mine_in(base, minimum, bounded_area, form), with_area(whole, area)) << name << ", area " << area;
          }
          for (int64_t keep : {1, 4, 10}) {
            ConceptConstraints top = c;
            top.top = keep;
            for (int threads : {1, 3}) {
              EXPECT_EQ(mine_in(base, minimum, top, form, {threads, 1, 1}), best_of(whole, static_cast<size_t>(keep)))
                  << name << ", top " << keep << ", " << threads << " threads";
            }
          }
        }
      }
    }
  }
}

}  // namespace
