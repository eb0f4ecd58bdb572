#ifndef QUADMINE_PIPELINE_INTERNALS_IDENTIFIER_MARKS_H_
#define QUADMINE_PIPELINE_INTERNALS_IDENTIFIER_MARKS_H_

// Membership marks over the identifiers one dimension holds in a list of
// concepts, for building sets without repeats.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/triconcept.h"

// Clearing is O(1), so one instance serves many small sets in turn.
// Identifiers outside the universe it was built over are handled too, more
// slowly.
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

#endif  // QUADMINE_PIPELINE_INTERNALS_IDENTIFIER_MARKS_H_
