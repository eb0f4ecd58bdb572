/*
 * Builds a compressed map from identifier to the ascending ids of the concepts holding it, in flat
 * arrays: postings() binary-searches identifiers_ and uses the position found to cut a slice of
 * ids_ between two neighbouring offsets_.
 */
#include "pipeline/inverted_index.h"

#include <algorithm>
#include <utility>

InvertedIndex::InvertedIndex(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set,
                             const std::vector<char>* keep) {
  std::vector<std::pair<int32_t, ConceptId>> pairs;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    if (keep != nullptr && !(*keep)[id]) continue;
    for (int32_t v : concepts[id].*set) pairs.emplace_back(v, static_cast<ConceptId>(id));
  }
  std::sort(pairs.begin(), pairs.end());
  // A set that repeats an identifier would otherwise list its concept twice.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  ids_.reserve(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (p == 0 || pairs[p].first != pairs[p - 1].first) {
      identifiers_.push_back(pairs[p].first);
      offsets_.push_back(p);
    }
    ids_.push_back(pairs[p].second);
  }
  // End mark, so that offsets_[n + 1] exists for the last identifier too. Pairs (5,0), (5,2),
  // (9,1) give offsets_ {0, 2, 3}.
  offsets_.push_back(pairs.size());
}

std::span<const ConceptId> InvertedIndex::postings(int32_t identifier) const {
  const auto it = std::lower_bound(identifiers_.begin(), identifiers_.end(), identifier);
  if (it == identifiers_.end() || *it != identifier) return {};
  const auto n = static_cast<std::size_t>(it - identifiers_.begin());
  return {ids_.data() + offsets_[n], offsets_[n + 1] - offsets_[n]};
}
