/*
 * Checks three building blocks on small hand-made concepts: a list that refuses a concept covered
 * by one it holds, a finder that uses an inverted index to collect concepts sharing enough
 * identifiers, and a set of marks over known identifiers. The finder is compared with plain
 * intersections, so it may return extra ids but may not miss one.
 */
#include "pipeline/concept_index.h"

#include <gtest/gtest.h>

#include "test_support.h"

TEST(ConceptIndexTest, NewConceptListKeepsOutCoveredCandidates) {
  NewConceptList all_four(true);
  NewConceptList without_tags(false);
  const TriConcept kept = make_concept({1, 2, 3}, {5, 6}, {10, 11}, {7});
  EXPECT_TRUE(all_four.add_unless_covered(kept));
  EXPECT_TRUE(without_tags.add_unless_covered(kept));
  // Covered means that every compared set lies inside the kept one, whatever the order of its
  // identifiers. Tag 9 is outside {5, 6}, so the third case is covered only when tags are ignored.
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
    // Fresh copies for each case, because an uncovered candidate is added and could then cover a
    // later one.
    NewConceptList four = all_four;
    NewConceptList three = without_tags;
    EXPECT_EQ(!four.add_unless_covered(c.candidate), c.covered_in_four) << describe(c.candidate);
    EXPECT_EQ(!three.add_unless_covered(c.candidate), c.covered_without_tags) << describe(c.candidate);
  }
  // A candidate spread over two kept concepts is covered by neither.
  NewConceptList split(true);
  split.add_unless_covered(make_concept({1}, {5}, {10}, {7}));
  split.add_unless_covered(make_concept({2}, {5}, {10}, {7}));
  EXPECT_TRUE(split.add_unless_covered(make_concept({1, 2}, {5}, {10}, {7})));
  // Both earlier concepts stay in the list although the new one covers them.
  EXPECT_EQ(split.concepts().size(), 3u);
}

TEST(ConceptIndexTest, CandidateFinderNeverMissesAConceptSharingEnough) {
  const std::vector<TriConcept> concepts = {
      make_concept({1, 2, 3}, {0}, {0}, {0}), make_concept({1}, {0}, {0}, {0}),
      make_concept({2, 3}, {0}, {0}, {0}),    make_concept({3, 4}, {0}, {0}, {0}),
      make_concept({9}, {0}, {0}, {0}),       make_concept({1, 2, 3, 4}, {0}, {0}, {0}),
  };
  const InvertedIndex users(concepts, &TriConcept::U);
  CandidateFinder finder(concepts.size());
  std::vector<ConceptId> found;
  for (std::size_t needed = 1; needed <= 3; ++needed) {
    finder.collect(users, concepts[0].U, needed, 0, found);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    for (ConceptId id = 1; id < static_cast<ConceptId>(concepts.size()); ++id) {
      IdSet common;
      common_in_order(concepts[0].U, SortedSets(concepts, &TriConcept::U)[id], common);
      // With needed = 2, concept 2 (sharing 2 and 3) and concept 5 (sharing 1, 2 and 3) must be
      // found.
      if (common.size() >= needed) {
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end())
            << "needed " << needed << ", concept " << id;
      }
    }
    EXPECT_EQ(std::find(found.begin(), found.end(), 0), found.end()) << "only ids after the first";
  }
  // Ids from the last round must be gone: collect replaces what the vector held.
  finder.collect(users, {9}, 1, 0, found);
  EXPECT_EQ(found, (std::vector<ConceptId>{4}));
}

TEST(ConceptIndexTest, IdentifierMarksInsideAndOutsideTheUniverse) {
  IdentifierMarks marks({make_concept({}, {4, 8}, {}, {})}, &TriConcept::T);
  marks.assign({4});
  EXPECT_TRUE(marks.contains(4));
  EXPECT_FALSE(marks.contains(8));
  // 99 is not in the universe {4, 8}, yet it can be marked; insert returns false once it is.
  EXPECT_TRUE(marks.insert(99));
  EXPECT_FALSE(marks.insert(99));
  EXPECT_TRUE(marks.contains(99));
  marks.clear();
  EXPECT_FALSE(marks.contains(4));
  EXPECT_FALSE(marks.contains(99));
}
