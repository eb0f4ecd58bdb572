/*
 * Replaces scans over the whole concept list with lookups by identifier, where a concept's id is
 * its position in the list. InvertedIndex maps an identifier to the ascending ids that hold it,
 * CandidateFinder merges a few of those lists into candidates, and SortedSets with the sorted_
 * helpers serves exact tests on ordered data. IdentifierMarks is a set emptied by changing a
 * stamp, and NewConceptList indexes its own concepts as they arrive.
 */
#include "pipeline/concept_index.h"

#include <algorithm>
#include <utility>

// Sorting (identifier, id) pairs groups each identifier's ids in ascending order. Concepts 0 with
// {7,3} and 1 with {3} give identifiers_ {3,7}, offsets_ {0,2,3} and ids_ {0,1,0}. A null keep
// indexes all concepts.
InvertedIndex::InvertedIndex(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set,
                             const std::vector<char>* keep) {
  std::vector<std::pair<int32_t, ConceptId>> pairs;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    if (keep != nullptr && !(*keep)[id]) continue;
    for (int32_t v : concepts[id].*set) pairs.emplace_back(v, static_cast<ConceptId>(id));
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  ids_.reserve(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    if (p == 0 || pairs[p].first != pairs[p - 1].first) {
      identifiers_.push_back(pairs[p].first);
      offsets_.push_back(p);
    }
    ids_.push_back(pairs[p].second);
  }
  // This closing offset lets postings() read offsets_[n + 1] for the last identifier too.
  offsets_.push_back(pairs.size());
}

// The span points into ids_, so it must not outlive the index; an unknown identifier gives an
// empty one.
std::span<const ConceptId> InvertedIndex::postings(int32_t identifier) const {
  const auto it = std::lower_bound(identifiers_.begin(), identifiers_.end(), identifier);
  if (it == identifiers_.end() || *it != identifier) return {};
  const auto n = static_cast<std::size_t>(it - identifiers_.begin());
  return {ids_.data() + offsets_[n], offsets_[n + 1] - offsets_[n]};
}

SortedSets::SortedSets(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set) {
  offsets_.reserve(concepts.size() + 1);
  for (const TriConcept& c : concepts) add(c.*set);
}

void SortedSets::add(const IdSet& set) {
  const std::size_t start = data_.size();
  data_.insert(data_.end(), set.begin(), set.end());
  // Only the set just appended is sorted; the sets before it keep their ranges.
  std::sort(data_.begin() + static_cast<std::ptrdiff_t>(start), data_.end());
  offsets_.push_back(data_.size());
}

bool sorted_includes(IdSpan big, IdSpan small) {
  if (small.size() > big.size()) return false;
  return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

bool sorted_contains(IdSpan set, int32_t value) {
  return std::binary_search(set.begin(), set.end(), value);
}

// Keeps the order of the first set, and appends to the output without clearing it first.
void common_in_order(const IdSet& ordered, IdSpan set, IdSet& out) {
  for (int32_t v : ordered) {
    if (sorted_contains(set, v)) out.push_back(v);
  }
}

IdSet sorted_copy(const IdSet& set) {
  IdSet copy = set;
  std::sort(copy.begin(), copy.end());
  return copy;
}

namespace {

// Postings of `identifier` restricted to ids above `after`.
std::span<const ConceptId> postings_after(const InvertedIndex& index, int32_t identifier,
                                          ConceptId after) {
  const auto all = index.postings(identifier);
  const auto from = std::upper_bound(all.begin(), all.end(), after);
  return all.subspan(static_cast<std::size_t>(from - all.begin()));
}

// The len - needed + 1 identifiers of `set` with the shortest postings.
std::vector<std::span<const ConceptId>> shortest_postings(const InvertedIndex& index,
                                                          const IdSet& set, std::size_t needed,
                                                          ConceptId after) {
  std::vector<std::span<const ConceptId>> lists;
  lists.reserve(set.size());
  for (int32_t v : set) lists.push_back(postings_after(index, v, after));
  // With 4 identifiers and needed 3, two lists are kept: a concept absent from both could share at
  // most 2. A needed of 0 would ask for more lists than exist.
  const std::size_t keep = set.size() - needed + 1;
  std::nth_element(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(keep - 1), lists.end(),
                   [](const auto& a, const auto& b) { return a.size() < b.size(); });
  lists.resize(keep);
  return lists;
}

}  // namespace

std::size_t CandidateFinder::cost(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                                  ConceptId after) {
  std::size_t total = 0;
  for (const auto& list : shortest_postings(index, set, needed, after)) total += list.size();
  return total;
}

void CandidateFinder::collect(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                              ConceptId after, std::vector<ConceptId>& out) {
  out.clear();
  // A new stamp forgets the ids of the previous call without touching seen_; the array is wiped
  // only when the stamp wraps to 0, so that old marks cannot match again.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  const auto lists = shortest_postings(index, set, needed, after);
  if (lists.size() == 1) {
    out.assign(lists[0].begin(), lists[0].end());
    return;
  }
  for (const auto& list : lists) {
    for (ConceptId id : list) {
      if (seen_[static_cast<std::size_t>(id)] != stamp_) {
        seen_[static_cast<std::size_t>(id)] = stamp_;
        out.push_back(id);
      }
    }
  }
  std::sort(out.begin(), out.end());
}

IdentifierMarks::IdentifierMarks(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set) {
  for (const TriConcept& c : concepts) universe_.insert(universe_.end(), (c.*set).begin(), (c.*set).end());
  std::sort(universe_.begin(), universe_.end());
  universe_.erase(std::unique(universe_.begin(), universe_.end()), universe_.end());
  marks_.assign(universe_.size(), 0);
}

std::size_t IdentifierMarks::slot(int32_t value) const {
  const auto it = std::lower_bound(universe_.begin(), universe_.end(), value);
  if (it == universe_.end() || *it != value) return kOutside;
  return static_cast<std::size_t>(it - universe_.begin());
}

void IdentifierMarks::clear() {
  outside_.clear();
  if (++current_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0);
    current_ = 1;
  }
}

bool IdentifierMarks::contains(int32_t value) const {
  const std::size_t s = slot(value);
  // Values absent from the concepts given at construction have no slot and are searched linearly
  // in outside_.
  if (s == kOutside) return std::find(outside_.begin(), outside_.end(), value) != outside_.end();
  return marks_[s] == current_;
}

bool IdentifierMarks::insert(int32_t value) {
  const std::size_t s = slot(value);
  if (s == kOutside) {
    if (std::find(outside_.begin(), outside_.end(), value) != outside_.end()) return false;
    outside_.push_back(value);
    return true;
  }
  if (marks_[s] == current_) return false;
  marks_[s] = current_;
  return true;
}

void IdentifierMarks::assign(const IdSet& set) {
  clear();
  for (int32_t v : set) insert(v);
}

bool NewConceptList::covered(const TriConcept& candidate) const {
  // A kept concept includes the candidate exactly when it lies in the
  // postings of every identifier of the candidate: look for an id common to
  // all those lists, leaping each list forward to the largest id seen.
  std::vector<const std::vector<ConceptId>*> lists;
  for (int dim = 0; dim < 4; ++dim) {
    // Dimension 1 takes no part in the test when tags_count_ is false, though its postings are
    // still recorded.
    if (dim == 1 && !tags_count_) continue;
    for (int32_t v : candidate.*kDimensions[dim]) {
      const auto it = postings_[dim].find(v);
      // No kept concept holds this identifier, so none can include the candidate.
      if (it == postings_[dim].end()) return false;
      lists.push_back(&it->second);
    }
  }
  if (lists.empty()) return !concepts_.empty();  // an empty candidate is in any concept
  std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
  std::vector<std::size_t> cursor(lists.size(), 0);
  // Lists are created together with their first id, so none is empty here.
  ConceptId target = (*lists[0])[0];
  std::size_t agreeing = 0;
  // With lists {2,5} and {1,5,7}, target 2 moves to 5 in the second list, then the first agrees on
  // 5 and the count reaches 2. An exhausted list ends the search, since targets only grow.
  for (std::size_t k = 0;; k = (k + 1) % lists.size()) {
    const std::vector<ConceptId>& list = *lists[k];
    const auto from = list.begin() + static_cast<std::ptrdiff_t>(cursor[k]);
    cursor[k] = static_cast<std::size_t>(std::lower_bound(from, list.end(), target) - list.begin());
    if (cursor[k] == list.size()) return false;
    if (list[cursor[k]] == target) {
      if (++agreeing == lists.size()) return true;
    } else {
      target = list[cursor[k]];
      agreeing = 1;
    }
  }
}

bool NewConceptList::add_unless_covered(TriConcept candidate) {
  if (covered(candidate)) return false;
  const auto id = static_cast<ConceptId>(concepts_.size());
  for (int dim = 0; dim < 4; ++dim) {
    for (int32_t v : candidate.*kDimensions[dim]) {
      auto& list = postings_[dim][v];
      // Ids are handed out in increasing order, which keeps the lists ascending for covered(); the
      // back() test stops a repeated identifier from adding its id twice.
      if (list.empty() || list.back() != id) list.push_back(id);
    }
  }
  concepts_.push_back(std::move(candidate));
  return true;
}

// Moves survivors forward in their order: alive {1,0,1} puts concept 2 at position 1 and shortens
// the list to 2. Ids stored in indexes built before the call no longer match the list.
void keep_alive(std::vector<TriConcept>& concepts, const std::vector<char>& alive) {
  std::size_t kept = 0;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    if (!alive[id]) continue;
    if (kept != id) concepts[kept] = std::move(concepts[id]);
    ++kept;
  }
  concepts.resize(kept);
}
