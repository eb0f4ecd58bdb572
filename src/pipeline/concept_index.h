#ifndef QUADMINE_CONCEPT_INDEX_H_
#define QUADMINE_CONCEPT_INDEX_H_

// Indexes that let the phases visit only the concepts that can matter to a
// given one, instead of the whole list. They are built over a fixed
// numbering of the concepts (their positions when the index is built) and
// never change what the phases compute, only how fast.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "pipeline/triconcept.h"

using ConceptId = int32_t;
using IdSpan = std::span<const int32_t>;

// For one dimension: identifier -> ascending ids of the concepts whose set
// holds it. Built once from a list; lookups of absent identifiers give an
// empty span.
class InvertedIndex {
 public:
  InvertedIndex() = default;

  // Indexes member `set` of the concepts of `concepts` for which `keep`
  // (when given) is true.
  InvertedIndex(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set,
                const std::vector<char>* keep = nullptr);

  std::span<const ConceptId> postings(int32_t identifier) const;

 private:
  std::vector<int32_t> identifiers_;  // sorted, distinct
  std::vector<std::size_t> offsets_;  // identifiers_.size() + 1 bounds into ids_
  std::vector<ConceptId> ids_;
};

// Sorted copies of one set of every concept, for inclusion and
// intersection tests by merge or binary search. The copies do not follow
// later changes of the concepts.
class SortedSets {
 public:
  SortedSets() = default;
  SortedSets(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set);

  IdSpan operator[](ConceptId id) const {
    return {data_.data() + offsets_[id], offsets_[id + 1] - offsets_[id]};
  }

  // Appends a concept's set at the next id.
  void add(const IdSet& set);

 private:
  std::vector<std::size_t> offsets_{0};
  std::vector<int32_t> data_;
};

// True when every element of sorted `small` occurs in sorted `big`.
bool sorted_includes(IdSpan big, IdSpan small);

// True when `value` occurs in sorted `set`.
bool sorted_contains(IdSpan set, int32_t value);

// Appends to `out` the elements of `ordered` (in its order) that occur in
// sorted `set`: the intersection in the order of the first set.
void common_in_order(const IdSet& ordered, IdSpan set, IdSet& out);

// Returns `set` sorted.
IdSet sorted_copy(const IdSet& set);

// Ids of the concepts that share at least `needed` identifiers with `set`
// in the dimension of `index` and have an id above `after`, found through
// the postings of the len - needed + 1 identifiers of `set` with the
// shortest lists (any concept sharing `needed` of them shares at least one
// of those). The result may hold concepts that share fewer; it never misses
// one that shares enough. `cost` receives the number of postings visited.
class CandidateFinder {
 public:
  explicit CandidateFinder(std::size_t concept_count) : seen_(concept_count, 0) {}

  // Total length of the postings that `collect` would visit.
  static std::size_t cost(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                          ConceptId after);

  // Appends the candidates, ascending, to `out` (which it clears first).
  void collect(const InvertedIndex& index, const IdSet& set, std::size_t needed, ConceptId after,
               std::vector<ConceptId>& out);

 private:
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

#endif  // QUADMINE_CONCEPT_INDEX_H_

// Membership marks over the identifiers one dimension holds in a list of
// concepts: clearing is O(1), so one instance serves many small sets in
// turn. Identifiers outside that universe are handled too, more slowly.
class IdentifierMarks {
 public:
  IdentifierMarks(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set);

  void clear();
  bool contains(int32_t value) const;
  // Marks `value`; returns false when it was marked already.
  bool insert(int32_t value);
  // Clears, then marks every element of `set`.
  void assign(const IdSet& set);

 private:
  static constexpr std::size_t kOutside = static_cast<std::size_t>(-1);
  std::size_t slot(int32_t value) const;

  std::vector<int32_t> universe_;  // sorted, distinct
  std::vector<uint32_t> marks_;
  uint32_t current_ = 1;
  std::vector<int32_t> outside_;  // marked identifiers not in the universe
};

// The new concepts of one phase call, with the test that keeps a candidate
// out when a concept already kept includes it. Inclusion is tested in U, R
// and D, and also in T when `tags_count`.
class NewConceptList {
 public:
  explicit NewConceptList(bool tags_count) : tags_count_(tags_count) {}

  // Appends `candidate` unless a kept concept includes it; returns whether
  // it was appended. Kept concepts must not change their U, R, D (nor T when
  // tags count) afterwards: the index is not updated.
  bool add_unless_covered(TriConcept candidate);

  std::vector<TriConcept>& concepts() { return concepts_; }

 private:
  bool covered(const TriConcept& candidate) const;

  bool tags_count_;
  std::vector<TriConcept> concepts_;
  std::unordered_map<int32_t, std::vector<ConceptId>> postings_[4];
};

// Removes from `concepts` those whose `alive` flag is 0, keeping the others
// in their order; one pass, whatever the number removed.
void keep_alive(std::vector<TriConcept>& concepts, const std::vector<char>& alive);

// The members of TriConcept in the order U, T, R, D, for code that treats
// the four dimensions alike.
inline constexpr IdSet TriConcept::*kDimensions[4] = {&TriConcept::U, &TriConcept::T,
                                                      &TriConcept::R, &TriConcept::D};
