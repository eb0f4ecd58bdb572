/*
 * Collects the concepts that share enough users with a given set and compares them with plain
 * intersections, with and without a filter on the ids. One finder serves every call, so nothing
 * left from one search may show in the next. Extra ids are allowed in the unfiltered result;
 * missing or unsorted ones are not.
 */
#include "pipeline/internals/candidate_finder.h"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "pipeline/internals/sorted_sets.h"
#include "test_support.h"

TEST(CandidateFinderTest, CandidateFinderNeverMissesAConceptSharingEnough) {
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
      if (common.size() >= needed) {
        EXPECT_NE(std::find(found.begin(), found.end(), id), found.end())
            << "needed " << needed << ", concept " << id;
      }
    }
    // The fourth argument, 0, is the id after which results start, so the queried concept does not
    // find itself.
    EXPECT_EQ(std::find(found.begin(), found.end(), 0), found.end()) << "only ids after the first";
    // Filtering before the sort keeps exactly the kept ones, still ascending.
    std::vector<ConceptId> kept, expected;
    auto odd = [](ConceptId id) { return id % 2 == 1; };
    std::copy_if(found.begin(), found.end(), std::back_inserter(expected), odd);
    // With needed = 1, concepts 1, 2, 3 and 5 share a user, and the odd ids kept are 1, 3 and 5.
    finder.collect_kept(users, concepts[0].U, needed, 0, kept, odd);
    EXPECT_EQ(kept, expected) << "needed " << needed;
  }
  finder.collect(users, {9}, 1, 0, found);
  EXPECT_EQ(found, (std::vector<ConceptId>{4}));
}
