/*
 * Checks set operations on sorted data against linear-scan primitives, over 2000 seeded rounds of
 * two random sets. SortedSets is built from one chosen field of a concept list and gives back, by
 * list position, that field's identifiers in ascending order. The fast operations read those,
 * while the primitives read the unsorted originals.
 */
#include "pipeline/internals/sorted_sets.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "pipeline/sets.h"
#include "test_support.h"

// Each sorted-set test against the plain linear-scan primitive it replaces,
// on random small sets (empty ones and negatives included).
TEST(SortedSetsTest, AgreeWithThePlainSetPrimitives) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(0, 6);
  std::uniform_int_distribution<int32_t> value(-4, 8);
  auto random_set = [&] {
    IdSet set;
    for (int n = size(rng); n > 0; --n) {
      const int32_t v = value(rng);
      if (!containsStandard(set, v)) set.push_back(v);
    }
    return set;
  };
  for (int round = 0; round < 2000; ++round) {
    const IdSet a = random_set();
    const IdSet b = random_set();
    const std::vector<TriConcept> list = {make_concept(a, {}, {}, {}), make_concept(b, {}, {}, {})};
    const SortedSets sorted(list, &TriConcept::U);
    EXPECT_TRUE(std::is_sorted(sorted[1].begin(), sorted[1].end()));
    // The arguments are swapped: the sorted version takes the containing set first, the primitive
    // takes it second.
    EXPECT_EQ(sorted_includes(sorted[1], sorted[0]), inclus_egalStandard(a, b));
    IdSet expected, in_order, merged;
    elements_en_commun(a, b, expected);
    // Common identifiers must come out in the order of a, which is why a is passed unsorted: {5,
    // 2, 8} against the sorted {2, 5} gives {5, 2}.
    common_in_order(a, sorted[1], in_order);
    EXPECT_EQ(in_order, expected);
    sorted_intersection(sorted[0], sorted[1], merged);
    EXPECT_EQ(merged, sorted_copy(expected));
    IdSet outside, expected_outside;
    sorted_difference(sorted[0], sorted[1], outside);
    for (int32_t v : sorted[0]) {
      if (!containsStandard(b, v)) expected_outside.push_back(v);
    }
    EXPECT_EQ(outside, expected_outside);
    // The probes go one past the drawn range of -4 to 8 on both sides, so values below the
    // smallest and above the largest possible element are looked up too.
    for (int32_t v = -5; v <= 9; ++v) EXPECT_EQ(sorted_contains(sorted[1], v), containsStandard(b, v));
    // Signatures never rule out a pair that shares or includes.
    if (!expected.empty()) {
      EXPECT_NE(set_signature(a) & set_signature(b), 0u);
    }
    if (inclus_egalStandard(a, b)) {
      EXPECT_EQ(set_signature(a) & ~set_signature(b), 0u);
    }
  }
}

TEST(SortedSetsTest, AddAppendsAtTheNextId) {
  SortedSets sets;
  // The empty set takes id 1 like the others, so {-1} lands at id 2.
  sets.add({3, 1, 2});
  sets.add({});
  sets.add({-1});
  EXPECT_EQ(IdSet(sets[0].begin(), sets[0].end()), (IdSet{1, 2, 3}));
  EXPECT_TRUE(sets[1].empty());
  EXPECT_EQ(IdSet(sets[2].begin(), sets[2].end()), (IdSet{-1}));
}
