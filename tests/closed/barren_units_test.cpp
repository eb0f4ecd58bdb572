// The test for barren units against every box of small random pair sets.

#include "closed/internals/barren_units.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

using quadmine_closed::BarrenUnitTest;
using quadmine_closed::Id;

// Pairs (c, d), ascending, each with its b-set as a word.
struct Pairs {
  std::vector<std::pair<Id, Id>> cd;
  std::vector<uint64_t> b_masks;
};

// Whether some box C x D, all of whose pairs are among `ids`, has none of
// `outside` among the b-elements all its pairs share: every choice of C
// and D, the slow way.
bool some_box_avoids(const Pairs& pairs, const std::vector<Id>& ids, uint64_t outside, Id num_c, Id num_d) {
  std::map<std::pair<Id, Id>, uint64_t> mask_of;
  for (Id p : ids) mask_of[pairs.cd[p]] = pairs.b_masks[p];
  for (uint32_t cs = 1; cs < (1u << num_c); ++cs) {
    for (uint32_t ds = 1; ds < (1u << num_d); ++ds) {
      uint64_t shared = ~uint64_t{0};
      bool box = true;
      for (Id c = 0; c < num_c && box; ++c) {
        for (Id d = 0; d < num_d && box; ++d) {
          if (((cs >> c) & 1) == 0 || ((ds >> d) & 1) == 0) continue;
          auto it = mask_of.find({c, d});
          if (it == mask_of.end()) {
            box = false;
          } else {
            shared &= it->second;
          }
        }
      }
      if (box && (shared & outside) == 0) return true;
    }
  }
  return false;
}

// Random pair sets over a few c- and d-elements; each test takes a random
// subset of them (as a unit of step 2 takes the pairs of its B), the
// complement of the b-elements all the subset's pairs share as `outside`
// (a unit's B) or a random one, and a random part of it as `fewer` (step
// 2's bound below a node). The test may say that some box avoids a set
// when none does, never the other way round; on these shapes it mostly
// finds the barren ones, which the count of its barren answers shows.
TEST(BarrenUnitTest, NeverCallsAUnitWithAGoodBoxBarren) {
  std::mt19937 rng(20270102);
  BarrenUnitTest test(8);
  int barren = 0;
  int barren_below = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto num_c = static_cast<Id>(1 + rng() % 6);
    const auto num_d = static_cast<Id>(1 + rng() % 6);
    const auto b_count = static_cast<unsigned>(1 + rng() % 6);
    std::bernoulli_distribution keep(round % 2 == 0 ? 0.35 : 0.7);
    Pairs pairs;
    for (Id c = 0; c < num_c; ++c) {
      for (Id d = 0; d < num_d; ++d) {
        if (!keep(rng)) continue;
        pairs.cd.emplace_back(c, d);
        pairs.b_masks.push_back(1 + rng() % ((uint64_t{1} << b_count) - 1));
      }
    }
    std::vector<Id> ids;
    uint64_t shared = ~uint64_t{0};
    for (Id p = 0; p < static_cast<Id>(pairs.cd.size()); ++p) {
      if (rng() % 4 != 0) {
        ids.push_back(p);
        shared &= pairs.b_masks[p];
      }
    }
    const uint64_t outside = round % 3 == 2 ? rng() % (uint64_t{1} << b_count) : ~shared;
    const uint64_t fewer =
        round % 3 == 0 ? outside : outside & ((uint64_t{1} << (rng() % (b_count + 1))) - 1);
    const BarrenUnitTest::Avoidance found = test.may_avoid(pairs.cd, pairs.b_masks, ids, outside, fewer);
    if (!ids.empty() && some_box_avoids(pairs, ids, outside, num_c, num_d)) {
      ASSERT_TRUE(found.outside) << "round " << round;
    }
    if (!ids.empty() && some_box_avoids(pairs, ids, fewer, num_c, num_d)) {
      ASSERT_TRUE(found.fewer) << "round " << round << ", fewer";
    }
    // Avoiding a set avoids its subsets.
    if (found.outside) {
      ASSERT_TRUE(found.fewer) << "round " << round;
    }
    barren += found.outside ? 0 : 1;
    barren_below += found.fewer ? 0 : 1;
  }
  // The test is of use: it finds many units barren.
  EXPECT_GT(barren, 300);
  EXPECT_GT(barren_below, 100);
}

// Fixed shapes: pairs that share no c nor d are boxes alone; a pair whose
// b-set avoids `outside` is enough; a box of two rows meets where neither
// of its pairs alone does.
TEST(BarrenUnitTest, FixedCases) {
  struct Case {
    const char* name;
    Pairs pairs;
    uint64_t outside;
    bool expected;
  } cases[] = {
      {"no pairs", {}, ~uint64_t{0}, false},
      {"a matching, every pair beyond B", {{{0, 0}, {1, 1}, {2, 2}}, {0b011, 0b101, 0b110}}, ~uint64_t{0b001}, false},
      {"a matching with one pair of B", {{{0, 0}, {1, 1}}, {0b011, 0b001}}, ~uint64_t{0b001}, true},
      {"two pairs of a row meet in B", {{{0, 0}, {0, 1}}, {0b011, 0b101}}, ~uint64_t{0b001}, true},
      {"two pairs of a column meet in B", {{{0, 0}, {1, 0}}, {0b011, 0b101}}, ~uint64_t{0b001}, true},
      {"an L holds no box of three", {{{0, 0}, {0, 1}, {1, 0}}, {0b0011, 0b0101, 0b1001}}, ~uint64_t{0b0001}, true},
      {"a diagonal pair alone beyond B", {{{0, 0}, {1, 1}}, {0b0011, 0b0011}}, ~uint64_t{0b0001}, false},
      {"nothing outside", {{{0, 0}}, {0b1}}, 0, true},
  };
  BarrenUnitTest test(4);
  for (const Case& c : cases) {
    std::vector<Id> ids;
    for (Id p = 0; p < static_cast<Id>(c.pairs.cd.size()); ++p) ids.push_back(p);
    EXPECT_EQ(test.may_avoid(c.pairs.cd, c.pairs.b_masks, ids, c.outside, c.outside).outside, c.expected) << c.name;
    // Its scratch is clean again: the same answer a second time, and
    // nothing to avoid is avoided.
    const BarrenUnitTest::Avoidance again = test.may_avoid(c.pairs.cd, c.pairs.b_masks, ids, c.outside, 0);
    EXPECT_EQ(again.outside, c.expected) << c.name << ", again";
    EXPECT_EQ(again.fewer, !ids.empty()) << c.name << ", again";
  }
}

}  // namespace
