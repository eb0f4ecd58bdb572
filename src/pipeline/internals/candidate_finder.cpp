/*
 * Collects the ids of concepts that may share enough identifiers with a set, within an id window
 * above after and up to last. cost() sums the posting lengths that gather() would walk, as both
 * choose the shortest lists in the same way. gather() may return its ids unsorted when it merges
 * lists, and collect_kept filters them before sorting.
 */
#include "pipeline/internals/candidate_finder.h"

#include <algorithm>
#include <span>

namespace {

// Postings of `identifier` restricted to ids above `after`, up to `last`.
std::span<const ConceptId> postings_between(const InvertedIndex& index, int32_t identifier,
                                            ConceptId after, ConceptId last) {
  const auto all = index.postings(identifier);
  const auto from = std::upper_bound(all.begin(), all.end(), after);
  // Searching from the first bound makes the range empty, not reversed, when last is below after.
  const auto to = std::upper_bound(from, all.end(), last);
  return {from, to};
}

// The len - needed + 1 identifiers of `set` with the shortest postings.
std::vector<std::span<const ConceptId>> shortest_postings(const InvertedIndex& index,
                                                          const IdSet& set, std::size_t needed,
                                                          ConceptId after, ConceptId last) {
  std::vector<std::span<const ConceptId>> lists;
  lists.reserve(set.size());
  for (int32_t v : set) lists.push_back(postings_between(index, v, after, last));
  // Of 5 identifiers with needed 4, 2 lists are enough: missing both leaves at most 3 shared.
  const std::size_t keep = set.size() - needed + 1;
  std::nth_element(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(keep - 1), lists.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  lists.resize(keep);
  return lists;
}

}  // namespace

std::size_t CandidateFinder::cost(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                                  ConceptId after, ConceptId last) {
  // A single identifier means needed is 1, so its one list is the answer and no vector of lists is
  // built.
  if (set.size() == 1) return postings_between(index, set[0], after, last).size();
  std::size_t total = 0;
  for (const auto& list : shortest_postings(index, set, needed, after, last)) total += list.size();
  return total;
}

bool CandidateFinder::gather(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                             ConceptId after, std::vector<ConceptId>& out, ConceptId last) {
  out.clear();
  // The stamp marks ids seen in this call; when it wraps to 0, old marks are wiped so that none
  // can match later.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  if (set.size() == 1) {
    const auto list = postings_between(index, set[0], after, last);
    out.assign(list.begin(), list.end());
    return true;
  }
  const auto lists = shortest_postings(index, set, needed, after, last);
  if (lists.size() == 1) {
    out.assign(lists[0].begin(), lists[0].end());
    return true;
  }
  for (const auto& list : lists) {
    for (ConceptId id : list) {
      if (seen_[static_cast<std::size_t>(id)] != stamp_) {
        seen_[static_cast<std::size_t>(id)] = stamp_;
        out.push_back(id);
      }
    }
  }
  // Each list is ascending, but lists joined one after another need not be.
  return false;
}
