#include "closed/internals/bitset_concept_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The set-up of a unit's search, out of line: it runs once a unit, not at
// each node.

namespace quadmine_closed {

void BitsetConceptSearch::reset(const SparseContext& context) {
  objects_ = context.num_objects();
  attributes_ = context.num_attributes;
  words_ = (objects_ + 63) / 64;
  attribute_words_ = (attributes_ + 63) / 64;
  columns_.assign(attributes_ * words_, 0);
  for (Id x = 0; x < objects_; ++x) {
    for (Id a : context.row(x)) columns_[a * words_ + x / 64] |= uint64_t{1} << (x % 64);
  }
  // In a sparse context a child's extent is small beside the attributes
  // below its generator: its closure costs less as an AND of its
  // objects' rows than as a subset test against every column, and only
  // the attributes in some row of a node's extent can generate a child.
  by_rows_ = context.items.size() * kSparseShare < objects_ * attributes_;
  rows_.clear();
  if (by_rows_) {
    rows_.assign(objects_ * attribute_words_, 0);
    for (Id x = 0; x < objects_; ++x) {
      for (Id a : context.row(x)) rows_[x * attribute_words_ + a / 64] |= uint64_t{1} << (a % 64);
    }
    row_scratch_.assign(attribute_words_, 0);
  }
}

bool BitsetConceptSearch::start(size_t min_objects, const std::vector<uint64_t>* object_masks, uint64_t forbidden,
                                SubtreeTest* test, Level& root) {
  if (objects_ == 0 || objects_ < min_objects) return false;
  min_objects_ = std::max<size_t>(min_objects, 1);
  object_masks_ = forbidden != 0 ? object_masks : nullptr;
  forbidden_ = forbidden;
  words_in_use_ = 0;
  // Slot 0 of the stacks is the root's parent: no intent.
  intents_.assign(2 * attribute_words_, 0);
  canonical_.assign(2 * attribute_words_, 0);
  root = take_level();
  for (size_t w = 0; w < words_; ++w) {
    const size_t left = objects_ - w * 64;
    extents_[root.first + root.count++] = {static_cast<Id>(w), left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1};
  }
  for (size_t a = 0; a < attributes_; ++a) {
    if (subset_of_column(root, a)) intents_[attribute_words_ + a / 64] |= uint64_t{1} << (a % 64);
  }
  test_ = test;
  if (test_ != nullptr && !passes_test(root, attribute_words_)) return false;
  first_failing_.assign(attributes_, kNone);
  next_failing_.resize(attributes_);
  previous_failing_.resize(attributes_);
  fates_.assign(attributes_, kCanonical);
  trail_.clear();
  return true;
}

}  // namespace quadmine_closed
