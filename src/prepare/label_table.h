#ifndef QUADMINE_PREPARE_LABEL_TABLE_H_
#define QUADMINE_PREPARE_LABEL_TABLE_H_

// The distinct labels of one dimension. While records are read, each label
// gets a provisional id (0, 1, 2, ... in order of first sight) at the cost
// of one hash lookup; once reading is over, finish() sorts the labels once and
// tells which final code each provisional id has. Labels are kept in one
// arena, so memory grows with the distinct labels' bytes, not the records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/huge_page_allocator.h"

class LabelTable {
 public:
  LabelTable();

  // Returns the provisional id of `label`, adding it when new. Ids are dense
  // from 0. Throws UserError "too many distinct labels" past 2^32 - 2
  // labels.
  uint32_t intern(std::string_view label);

  // Number of distinct labels so far.
  uint32_t size() const { return static_cast<uint32_t>(offsets_.size()); }

  // Total bytes of the distinct labels.
  size_t label_bytes() const { return arena_.size(); }

  // The label of a provisional id (< size()).
  std::string_view label(uint32_t id) const;

  // Returns the final codes: element i is the code, 1-based, of provisional
  // id i, codes following the ascending byte order of the labels. Fills
  // *ids_in_code_order with the ids in code order (element c-1 holds the
  // id of code c). The table itself is unchanged.
  std::vector<uint32_t> finish(std::vector<uint32_t>* ids_in_code_order) const;

 private:
  void grow();

  LargeString arena_;
  LargeVector<uint64_t> offsets_;  // start of each label in arena_; ends at the next start
  // Open addressing: the label's 32-bit hash in the high half, id + 1 in the
  // low half; 0 for empty.
  LargeVector<uint64_t> slots_;
};

#endif  // QUADMINE_PREPARE_LABEL_TABLE_H_
