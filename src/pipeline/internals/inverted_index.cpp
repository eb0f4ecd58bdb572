#include "pipeline/internals/inverted_index.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

using Posting = std::pair<int32_t, ConceptId>;

// Below this many postings a comparison sort is as fast as the passes.
constexpr std::size_t kRadixFrom = 1 << 12;

// Sorts `pairs`, appended in ascending concept id, by (identifier, id): a
// stable sort by identifier alone keeps the ids ascending within each
// identifier, and three stable 11-bit passes do that in linear time, which
// matters over millions of concepts.
void sort_postings(std::vector<Posting>& pairs) {
  if (pairs.size() < kRadixFrom) {
    std::sort(pairs.begin(), pairs.end());
    return;
  }
  constexpr int kBits = 11;
  constexpr uint32_t kMask = (1u << kBits) - 1;
  std::vector<Posting> other(pairs.size());
  for (int shift = 0; shift < 32; shift += kBits) {
    auto digit = [shift](const Posting& p) {
      // Flipping the sign bit orders negative identifiers first.
      return ((static_cast<uint32_t>(p.first) ^ 0x80000000u) >> shift) & kMask;
    };
    std::array<std::size_t, kMask + 2> start{};
    for (const Posting& p : pairs) ++start[digit(p) + 1];
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    for (const Posting& p : pairs) other[start[digit(p)]++] = p;
    pairs.swap(other);
  }
}

}  // namespace

InvertedIndex::InvertedIndex(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set,
                             const std::vector<char>* keep) {
  std::vector<Posting> pairs;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    if (keep != nullptr && !(*keep)[id]) continue;
    for (int32_t v : concepts[id].*set) pairs.emplace_back(v, static_cast<ConceptId>(id));
  }
  sort_postings(pairs);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  ids_.reserve(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (p == 0 || pairs[p].first != pairs[p - 1].first) {
      identifiers_.push_back(pairs[p].first);
      offsets_.push_back(p);
    }
    ids_.push_back(pairs[p].second);
  }
  offsets_.push_back(pairs.size());
}

std::span<const ConceptId> InvertedIndex::postings(int32_t identifier) const {
  const auto it = std::lower_bound(identifiers_.begin(), identifiers_.end(), identifier);
  if (it == identifiers_.end() || *it != identifier) return {};
  const auto n = static_cast<std::size_t>(it - identifiers_.begin());
  return {ids_.data() + offsets_[n], offsets_[n + 1] - offsets_[n]};
}
