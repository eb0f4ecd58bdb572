#ifndef QUADMINE_PIPELINE_INTERNALS_NEW_CONCEPT_LIST_H_
#define QUADMINE_PIPELINE_INTERNALS_NEW_CONCEPT_LIST_H_

// The new concepts of one phase call, with the test that keeps a candidate
// out when a concept already kept includes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pipeline/internals/concept_list.h"
#include "pipeline/internals/sorted_sets.h"
#include "pipeline/triconcept.h"

// The four sets U, T, R, D of a candidate, in any order, not owned, so that
// a candidate that is covered is never built.
using CandidateSets = std::array<IdSpan, 4>;

// Inclusion is tested in U, R and D, and also in T when `tags_count`.
// A phase meets the same candidate many times and the candidates of one
// pivot are mostly covered by the same few kept concepts, so the cover last
// found for an equal-looking candidate (same hash) and the covers of the
// latest candidates are tried first; only when none includes it are the
// postings of the candidate's identifiers intersected. Every answer is
// exact: a remembered cover is tested, never trusted.
class NewConceptList {
 public:
  explicit NewConceptList(bool tags_count) : tags_count_(tags_count) {}

  // True when a kept concept includes `candidate`. Changes only the memory
  // of recent covers, never the list.
  bool covered(const CandidateSets& candidate);

  // Appends `fresh` without any test (callers test `covered` first). Kept
  // concepts must not change their U, R, D (nor T when tags count)
  // afterwards: the index is not updated.
  void add(TriConcept fresh);

  // Appends `candidate` unless a kept concept includes it; returns whether
  // it was appended.
  bool add_unless_covered(TriConcept candidate);

  std::vector<TriConcept>& concepts() { return concepts_; }

 private:
  // True when kept concept `id` includes `candidate`.
  bool includes(ConceptId id, const CandidateSets& candidate) const;
  // The id of a kept concept that includes `candidate`, or -1; by the
  // postings alone.
  ConceptId search_postings(const CandidateSets& candidate);
  // Order-free hash of the dimensions that count.
  uint64_t hash(const CandidateSets& candidate) const;
  void remember(ConceptId cover);

  static constexpr std::size_t kRecent = 4;

  bool tags_count_;
  std::vector<TriConcept> concepts_;
  std::unordered_map<int32_t, std::vector<ConceptId>> postings_[4];
  SortedSets sorted_[4];
  // Open addressing, linear probing, at most half full; id -1 marks a
  // free slot.
  struct HashSlot {
    uint64_t hash;
    ConceptId id;
  };
  ConceptId* remembered_cover(uint64_t hash);  // the slot's id, -1 when new
  std::vector<HashSlot> cover_by_hash_;
  std::size_t hashes_ = 0;
  std::vector<ConceptId> recent_;  // latest covers first, at most kRecent
  std::vector<std::array<uint64_t, 4>> signatures_;  // of U, T, R, D, by id
};

#endif  // QUADMINE_PIPELINE_INTERNALS_NEW_CONCEPT_LIST_H_
