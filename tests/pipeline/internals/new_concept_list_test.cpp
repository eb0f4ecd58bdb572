/*
 * Checks the list that takes a new concept only when no concept already kept covers it, that is,
 * holds the candidate's sets inside its own. The constructor flag decides whether tags take part
 * in that test or only users, resources and values. Hand-picked cases pin the rule, then a seeded
 * random run compares the answers and the final content with a plain scan.
 */
#include "pipeline/internals/new_concept_list.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "pipeline/phases.h"
#include "test_support.h"

TEST(NewConceptListTest, NewConceptListKeepsOutCoveredCandidates) {
  NewConceptList all_four(true);
  NewConceptList without_tags(false);
  const TriConcept kept = make_concept({1, 2, 3}, {5, 6}, {10, 11}, {7});
  EXPECT_TRUE(all_four.add_unless_covered(kept));
  EXPECT_TRUE(without_tags.add_unless_covered(kept));
  struct Case {
    TriConcept candidate;
    bool covered_in_four;
    bool covered_without_tags;
  } cases[] = {
      {kept, true, true},
      {make_concept({3, 1}, {6}, {11}, {7}), true, true},
      {make_concept({1}, {9}, {10}, {7}), false, true},
      {make_concept({1, 4}, {5}, {10}, {7}), false, false},
      {make_concept({1}, {5}, {12}, {7}), false, false},
      {make_concept({1}, {5}, {10}, {8}), false, false},
  };
  for (const Case& c : cases) {
    // add_unless_covered stores what it accepts, so the cases work on copies that hold just
    // `kept`; on a shared list an accepted candidate could cover a later one.
    NewConceptList four = all_four;
    NewConceptList three = without_tags;
    // The candidate with tag 9 tells the two lists apart: 9 is not in {5, 6}, so the list with
    // tags accepts it, while the other finds 1, 10 and 7 covered and refuses it.
    EXPECT_EQ(!four.add_unless_covered(c.candidate), c.covered_in_four) << describe(c.candidate);
    EXPECT_EQ(!three.add_unless_covered(c.candidate), c.covered_without_tags) << describe(c.candidate);
  }
  // A candidate spread over two kept concepts is covered by neither.
  NewConceptList split(true);
  split.add_unless_covered(make_concept({1}, {5}, {10}, {7}));
  split.add_unless_covered(make_concept({2}, {5}, {10}, {7}));
  EXPECT_TRUE(split.add_unless_covered(make_concept({1, 2}, {5}, {10}, {7})));
  EXPECT_EQ(split.concepts().size(), 3u);
}

// The remembered covers (by hash and by recency) only shorten the search:
// against a plain scan of the kept concepts, on random candidates drawn
// from few identifiers so that repeats and near repeats abound.
TEST(NewConceptListTest, AgreesWithAPlainScanOfTheKeptConcepts) {
  for (bool tags_count : {true, false}) {
    std::mt19937 rng(tags_count ? 11 : 12);
    std::uniform_int_distribution<int> size(1, 3);
    std::uniform_int_distribution<int32_t> value(0, 5);
    auto random_set = [&] {
      IdSet set;
      for (int n = size(rng); n > 0; --n) {
        const int32_t v = value(rng);
        // A value drawn twice is dropped, so three draws may leave one identifier, but the first
        // draw guarantees that the set is not empty.
        if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
      }
      return set;
    };
    NewConceptList list(tags_count);
    std::vector<TriConcept> plain;
    for (int round = 0; round < 3000; ++round) {
      TriConcept candidate = make_concept(random_set(), random_set(), random_set(), random_set());
      bool found = false;
      if (tags_count) {
        test_inclusionRS(candidate, plain, found);
      } else {
        test_inclusion(candidate, plain, found);
      }
      if (!found) plain.push_back(candidate);
      ASSERT_EQ(list.add_unless_covered(candidate), !found) << describe(candidate);
    }
    EXPECT_EQ(list.concepts(), plain);
  }
}
