/*
 * Keeps a growing list of concepts and tells whether one of them includes a candidate in every
 * dimension compared, tags being left out unless tags_count_ is set. covered() tries the cheap
 * guesses first, the cover stored under the candidate's hash and then the recently used covers,
 * before the postings search that settles it. add() does not test for a cover itself; it enters
 * the concept under one id in the hash table, postings and sorted sets.
 */
#include "pipeline/new_concept_list.h"

#include <algorithm>
#include <utility>

namespace {

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

uint64_t NewConceptList::hash(const CandidateSets& candidate) const {
  uint64_t h = 0;
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    uint64_t sum = 0;
    // A sum ignores order, so the same set hashes alike whether it comes sorted or in a concept's
    // own order.
    for (int32_t v : candidate[static_cast<std::size_t>(dim)]) sum += mix(static_cast<uint32_t>(v));
    h = mix(h ^ (sum + static_cast<uint64_t>(dim)));
  }
  return h;
}

bool NewConceptList::includes(ConceptId id, const CandidateSets& candidate) const {
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    const IdSpan set = candidate[static_cast<std::size_t>(dim)];
    const IdSpan kept = sorted_[dim][id];
    // Relies on candidate sets without repeats: a longer one cannot fit.
    if (set.size() > kept.size()) return false;
    for (int32_t v : set) {
      if (!sorted_contains(kept, v)) return false;
    }
  }
  return true;
}

void NewConceptList::remember(ConceptId cover) {
  const auto at = std::find(recent_.begin(), recent_.end(), cover);
  if (at != recent_.end()) {
    std::rotate(recent_.begin(), at, at + 1);
    return;
  }
  if (recent_.size() == kRecent) recent_.pop_back();
  recent_.insert(recent_.begin(), cover);
}

ConceptId NewConceptList::search_postings(const CandidateSets& candidate) {
  // A kept concept includes the candidate exactly when it lies in the
  // postings of every identifier of the candidate: look for an id common to
  // all those lists, leaping each list forward to the largest id seen.
  lists_.clear();
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    for (int32_t v : candidate[static_cast<std::size_t>(dim)]) {
      const auto it = postings_[dim].find(v);
      if (it == postings_[dim].end()) return -1;
      lists_.push_back(&it->second);
    }
  }
  if (lists_.empty()) return 0;  // an empty candidate is in any concept
  // No list is empty, since add() creates one only to push into it, so back() below has an id to
  // give.
  std::sort(lists_.begin(), lists_.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
  // Descending: the concepts kept last come from the latest pivots, which
  // are the likeliest to cover the current candidate.
  cursor_.clear();
  for (const auto* list : lists_) cursor_.push_back(list->size());
  ConceptId target = lists_[0]->back();
  std::size_t agreeing = 0;
  for (std::size_t k = 0;; k = (k + 1) % lists_.size()) {
    const std::vector<ConceptId>& list = *lists_[k];
    const auto to = list.begin() + static_cast<std::ptrdiff_t>(cursor_[k]);
    // The target only falls, so ids past the cursor are never needed again. With {2, 5} and {1, 2,
    // 4} it goes 5, 4, 2, and both lists agree on 2.
    const auto after = std::upper_bound(list.begin(), to, target);
    if (after == list.begin()) return -1;
    cursor_[k] = static_cast<std::size_t>(after - list.begin());
    const ConceptId at = *(after - 1);
    if (at == target) {
      if (++agreeing == lists_.size()) return target;
    } else {
      target = at;
      agreeing = 1;
    }
  }
}

ConceptId* NewConceptList::remembered_cover(uint64_t hash) {
  // At most half full, so probing meets a free slot; sizes double from 64, as the mask needs a
  // power of two. Growing moves the slots, which ends earlier returned pointers.
  if (2 * (hashes_ + 1) > cover_by_hash_.size()) {
    std::vector<HashSlot> old(std::max<std::size_t>(64, cover_by_hash_.size() * 2), HashSlot{0, -1});
    old.swap(cover_by_hash_);
    hashes_ = 0;
    for (const HashSlot& slot : old) {
      if (slot.id >= 0) *remembered_cover(slot.hash) = slot.id;
    }
  }
  const std::size_t mask = cover_by_hash_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    HashSlot& slot = cover_by_hash_[at];
    if (slot.id < 0) {
      // The slot still counts as free until the caller stores an id in it.
      slot.hash = hash;
      ++hashes_;
      return &slot.id;
    }
    if (slot.hash == hash) return &slot.id;
  }
}

bool NewConceptList::covered(const CandidateSets& candidate) {
  if (concepts_.empty()) return false;
  ConceptId& memo = *remembered_cover(hash(candidate));
  // Different candidates can share a hash, so the stored id is only a hint to verify.
  if (memo >= 0 && includes(memo, candidate)) {
    remember(memo);
    return true;
  }
  for (ConceptId id : recent_) {
    if (includes(id, candidate)) {
      // This reorders recent_ during the loop over it, so the return must follow at once.
      remember(id);
      memo = id;
      return true;
    }
  }
  const ConceptId cover = search_postings(candidate);
  if (cover < 0) return false;
  remember(cover);
  memo = cover;
  return true;
}

void NewConceptList::add(TriConcept fresh) {
  const auto id = static_cast<ConceptId>(concepts_.size());
  *remembered_cover(hash({fresh.U, fresh.T, fresh.R, fresh.D})) = id;
  for (int dim = 0; dim < 4; ++dim) {
    for (int32_t v : fresh.*kDimensions[dim]) {
      auto& list = postings_[dim][v];
      // Ids arrive in ascending order, so checking the last entry is enough to drop repeats and
      // keep the list sorted for search_postings().
      if (list.empty() || list.back() != id) list.push_back(id);
    }
    sorted_[dim].add(fresh.*kDimensions[dim]);
  }
  concepts_.push_back(std::move(fresh));
}

bool NewConceptList::add_unless_covered(TriConcept candidate) {
  if (covered({candidate.U, candidate.T, candidate.R, candidate.D})) return false;
  add(std::move(candidate));
  return true;
}
