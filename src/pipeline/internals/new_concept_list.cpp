/*
 * Decides whether a candidate's sets already fit inside a kept concept, and stores those concepts
 * with the indexes that answer this. A query tries the cover remembered under the candidate's
 * hash, then the recent covers, then the postings; remembered covers are retested with includes,
 * so a hash collision costs time, not correctness. An id is the common position in concepts_,
 * sorted_ and signatures_, so add must extend them together.
 */
#include "pipeline/internals/new_concept_list.h"

#include <algorithm>
#include <utility>

#include "pipeline/internals/sorted_sets.h"

uint64_t NewConceptList::hash(const CandidateSets& candidate) const {
  uint64_t h = 0;
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    const IdSpan set = candidate[static_cast<std::size_t>(dim)];
    // Chaining through h makes the dimension an identifier sits in matter, while the order within
    // a dimension does not.
    h = mix_hash(h ^ (order_free_hash(set) + static_cast<uint64_t>(dim)));
  }
  return h;
}

bool NewConceptList::includes(ConceptId id, const CandidateSets& candidate) const {
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    const IdSpan set = candidate[static_cast<std::size_t>(dim)];
    const IdSpan kept = sorted_[dim][id];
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
    // Moves the cover to the front and keeps the others in order: [7, 3, 9] with cover 9 becomes
    // [9, 7, 3].
    std::rotate(recent_.begin(), at, at + 1);
    return;
  }
  if (recent_.size() == kRecent) recent_.pop_back();
  recent_.insert(recent_.begin(), cover);
}

ConceptId NewConceptList::search_postings(const CandidateSets& candidate) {
  // A kept concept includes the candidate only if it lies in the postings
  // of the candidate's identifier held by the fewest kept concepts, and
  // only if its signatures hold the candidate's: those are scanned, newest
  // first (the concepts kept last come from the latest pivots, the likeliest
  // to cover), and the few whose signatures fit are tested exactly.
  const std::vector<ConceptId>* shortest = nullptr;
  // wanted[1] stays 0 when tags do not count, so the signature test below then lets any T through.
  std::array<uint64_t, 4> wanted = {0, 0, 0, 0};
  bool any = false;
  for (int dim = 0; dim < 4; ++dim) {
    if (dim == 1 && !tags_count_) continue;
    for (int32_t v : candidate[static_cast<std::size_t>(dim)]) {
      const auto it = postings_[dim].find(v);
      // No kept concept holds v, so none can include the candidate.
      if (it == postings_[dim].end()) return -1;
      if (!any || it->second.size() < shortest->size()) shortest = &it->second;
      any = true;
    }
    wanted[static_cast<std::size_t>(dim)] = set_signature(candidate[static_cast<std::size_t>(dim)]);
  }
  // Id 0 exists here because covered returns early on an empty list.
  if (!any) return 0;  // an empty candidate is in any concept
  for (auto it = shortest->rbegin(); it != shortest->rend(); ++it) {
    const std::array<uint64_t, 4>& held = signatures_[static_cast<std::size_t>(*it)];
    if ((wanted[0] & ~held[0]) != 0 || (wanted[1] & ~held[1]) != 0 || (wanted[2] & ~held[2]) != 0 ||
        (wanted[3] & ~held[3]) != 0) {
      continue;
    }
    if (includes(*it, candidate)) return *it;
  }
  return -1;
}

ConceptId* NewConceptList::remembered_cover(uint64_t hash) {
  // Grows at the 33rd slot of 64, keeping free slots that end each probe; the size stays a power
  // of two, as the mask requires. Growth moves the slots, so pointers returned earlier become
  // invalid.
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
    // The slot stays free until the caller stores an id in it, so hashes_ is an upper bound on the
    // slots in use.
    if (slot.id < 0) {
      slot.hash = hash;
      ++hashes_;
      return &slot.id;
    }
    if (slot.hash == hash) return &slot.id;
  }
}

bool NewConceptList::covered(const CandidateSets& candidate) {
  if (concepts_.empty()) return false;
  // The reference stays valid to the end because nothing called below touches cover_by_hash_.
  ConceptId& memo = *remembered_cover(hash(candidate));
  if (memo >= 0 && includes(memo, candidate)) {
    remember(memo);
    return true;
  }
  for (ConceptId id : recent_) {
    if (includes(id, candidate)) {
      // This reorders recent_ during its own iteration, which works only because id is a copy and
      // the loop ends here.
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
      // Ids are added in ascending order, so a repeat of v within this concept can only be at the
      // back.
      if (list.empty() || list.back() != id) list.push_back(id);
    }
    sorted_[dim].add(fresh.*kDimensions[dim]);
  }
  signatures_.push_back({set_signature(fresh.U), set_signature(fresh.T), set_signature(fresh.R),
                         set_signature(fresh.D)});
  // The move comes last because the steps above still read fresh.
  concepts_.push_back(std::move(fresh));
}

bool NewConceptList::add_unless_covered(TriConcept candidate) {
  if (covered({candidate.U, candidate.T, candidate.R, candidate.D})) return false;
  add(std::move(candidate));
  return true;
}
