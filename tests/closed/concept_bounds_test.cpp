// The area bound over item sizes against every choice of items, and the
// bounds by role.

#include "closed/internals/concept_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using quadmine_closed::AreaBound;
using quadmine_closed::kUnbounded;

// The largest m * min(size_cap, the least size of the m items) over every
// subset of at most count_cap items: what the bound must reach, exactly.
uint64_t best_box(const std::vector<uint64_t>& sizes, uint64_t size_cap, uint64_t count_cap) {
  uint64_t best = 0;
  for (unsigned mask = 1; mask < (1u << sizes.size()); ++mask) {
    uint64_t m = 0;
    uint64_t least = kUnbounded;
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (mask & (1u << i)) {
        ++m;
        least = std::min(least, sizes[i]);
      }
    }
    if (m <= count_cap) best = std::max(best, m * std::min(least, size_cap));
  }
  return best;
}

TEST(AreaBoundTest, IsTheBestChoiceOfItems) {
  struct Case {
    std::vector<uint64_t> sizes;
    uint64_t size_cap;
    uint64_t count_cap;
    uint64_t expected;
  } const cases[] = {
      {{}, kUnbounded, kUnbounded, 0},
      {{5}, kUnbounded, kUnbounded, 5},
      {{5, 1, 1, 1, 1, 1, 1}, kUnbounded, kUnbounded, 7},  // all seven at size 1
      {{5, 4, 1}, kUnbounded, kUnbounded, 8},                // two at size 4
      {{5, 4, 1}, 3, kUnbounded, 6},                         // the size capped
      {{5, 4, 1}, kUnbounded, 1, 5},                         // one item at most
      {{0, 0, 3}, kUnbounded, kUnbounded, 3},
  };
  AreaBound bound;
  for (const Case& c : cases) {
    for (uint64_t s : c.sizes) bound.add(s);
    EXPECT_EQ(bound.take(c.size_cap, c.count_cap), c.expected);
  }
  std::mt19937 rng(5);
  std::uniform_int_distribution<uint64_t> size(0, 9), count(1, 10), caps(1, 12);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint64_t> sizes(count(rng));
    for (uint64_t& s : sizes) s = size(rng);
    const uint64_t size_cap = round % 3 == 0 ? kUnbounded : caps(rng);
    const uint64_t count_cap = round % 2 == 0 ? kUnbounded : caps(rng);
    for (uint64_t s : sizes) bound.add(s);
    ASSERT_EQ(bound.take(size_cap, count_cap), best_box(sizes, size_cap, count_cap)) << "round " << round;
  }
}

TEST(SearchBoundsTest, BoundsFollowTheRolesAndTheFloor) {
  quadmine_closed::Relation relation;
  relation.dimension_of_role = {2, 0, 3, 1};  // a = resources, b = users, c = values, d = tags
  quadmine_closed::ConceptConstraints constraints;
  EXPECT_FALSE(quadmine_closed::SearchBounds(relation, constraints, nullptr).active());
  constraints.max_sizes = {5, 0, 2, 0};
  constraints.min_area = 12;
  std::atomic<uint64_t> floor{0};
  const quadmine_closed::SearchBounds bounds(relation, constraints, &floor);
  EXPECT_TRUE(bounds.active());
  EXPECT_EQ(bounds.max_size(0), 2u);
  EXPECT_EQ(bounds.max_size(1), 5u);
  EXPECT_EQ(bounds.max_size(2), kUnbounded);
  EXPECT_EQ(bounds.max_size(3), kUnbounded);
  EXPECT_EQ(bounds.needed_area(true), 12u);
  EXPECT_TRUE(bounds.wanted({2, 5, 1, 2}, true));
  EXPECT_FALSE(bounds.wanted({3, 1, 4, 4}, true)) << "three resources";
  EXPECT_FALSE(bounds.wanted({2, 5, 1, 1}, true)) << "area 10";
  floor = 20;
  EXPECT_EQ(bounds.needed_area(true), 21u);
  EXPECT_EQ(bounds.needed_area(false), 12u);
  EXPECT_FALSE(bounds.wanted({2, 5, 1, 2}, true)) << "area 20, at the floor";
  EXPECT_TRUE(bounds.wanted({2, 5, 1, 2}, false));
}

}  // namespace
