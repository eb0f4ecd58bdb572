/*
 * Checks the index that maps a tag to the ascending positions of the concepts holding it, with and
 * without a filter that leaves concepts out.
 */
#include "pipeline/inverted_index.h"

#include <gtest/gtest.h>

#include "test_support.h"

TEST(InvertedIndexTest, PostingsAreAscendingAndRespectTheFilter) {
  const std::vector<TriConcept> concepts = {
      make_concept({}, {7, -3}, {}, {}), make_concept({}, {-3}, {}, {}),
      make_concept({}, {}, {}, {}),      make_concept({}, {7, 2147483647}, {}, {}),
  };
  // The 0 drops concept 1 from the index, but the others keep their positions: tag 7 still gives
  // {0, 3}, and tag -3 shrinks from {0, 1} to {0}.
  const std::vector<char> keep = {1, 0, 1, 1};
  const InvertedIndex all(concepts, &TriConcept::T);
  const InvertedIndex kept(concepts, &TriConcept::T, &keep);
  struct Case {
    int32_t tag;
    std::vector<ConceptId> in_all, in_kept;
  } cases[] = {
      {7, {0, 3}, {0, 3}},
      {-3, {0, 1}, {0}},
      {2147483647, {3}, {3}},
      {5, {}, {}},
  };
  for (const Case& c : cases) {
    const auto a = all.postings(c.tag);
    const auto k = kept.postings(c.tag);
    EXPECT_EQ(std::vector<ConceptId>(a.begin(), a.end()), c.in_all) << c.tag;
    EXPECT_EQ(std::vector<ConceptId>(k.begin(), k.end()), c.in_kept) << c.tag;
  }
  EXPECT_TRUE(InvertedIndex().postings(7).empty());
}
