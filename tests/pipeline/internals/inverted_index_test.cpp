/*
 * Looks up which concepts hold a given tag, first on a small table with and without a filter, then
 * on thousands of generated concepts checked against a map. Postings are positions in the concept
 * list, ascending and without repeats.
 */
#include "pipeline/internals/inverted_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "test_support.h"

TEST(InvertedIndexTest, PostingsAreAscendingAndRespectTheFilter) {
  const std::vector<TriConcept> concepts = {
      make_concept({}, {7, -3}, {}, {}), make_concept({}, {-3}, {}, {}),
      make_concept({}, {}, {}, {}),      make_concept({}, {7, 2147483647}, {}, {}),
  };
  // Dropping concept 1 shortens the postings of -3 from {0, 1} to {0}; the others keep their ids,
  // so 3 is not renumbered.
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

// Past a few thousand postings the index sorts them by passes over the
// identifier's bits; a plain map over the same concepts must agree, with
// identifiers spread over the whole int32_t range (negatives, extremes) and
// a repeated identifier inside one set.
TEST(InvertedIndexTest, LargeListsAgreeWithAPlainMap) {
  std::vector<TriConcept> concepts;
  // A fixed start and wrapping unsigned arithmetic give the same concepts on every run.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state;
  };
  const int32_t extremes[] = {INT32_MIN, -1, 0, 1, INT32_MAX, -2048, 2047, 1 << 22};
  for (int id = 0; id < 6000; ++id) {
    IdSet tags;
    for (uint32_t k = next() % 4; k > 0; --k) {
      const uint32_t r = next();
      // A multiple of 3 picks an extreme; any other draw gives a tag from -250 to 249, so that
      // many concepts share tags.
      tags.push_back(r % 3 == 0 ? extremes[r % 8] : static_cast<int32_t>(r % 500) - 250);
    }
    if (id % 97 == 0 && !tags.empty()) tags.push_back(tags.front());
    concepts.push_back(make_concept({}, tags, {}, {}));
  }
  std::map<int32_t, std::vector<ConceptId>> plain;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    for (int32_t t : concepts[id].T) {
      auto& list = plain[t];
      const auto at = static_cast<ConceptId>(id);
      // Ids are visited in ascending order, so comparing with the last one is enough to list a
      // concept once when its set repeats a tag.
      if (list.empty() || list.back() != at) list.push_back(at);
    }
  }
  const InvertedIndex index(concepts, &TriConcept::T);
  for (const auto& [tag, ids] : plain) {
    const auto got = index.postings(tag);
    EXPECT_EQ(std::vector<ConceptId>(got.begin(), got.end()), ids) << tag;
  }
  // 251 is just past the generated range and is not among the extremes, so no concept holds it.
  EXPECT_TRUE(index.postings(251).empty());
}
