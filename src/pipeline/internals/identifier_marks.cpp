/*
 * Keeps membership marks for one dimension's identifiers, numbered by their rank in a sorted
 * universe. A mark counts only while it equals current_, so clearing advances that number instead
 * of touching marks_. Identifiers outside the universe go to a list that is searched linearly and
 * really emptied.
 */
#include "pipeline/internals/identifier_marks.h"

#include <algorithm>

IdentifierMarks::IdentifierMarks(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set) {
  // Neighbouring concepts mostly share their identifiers (a sorted base
  // groups them), so repeats of the last one are dropped before the sort.
  for (const TriConcept& c : concepts) {
    for (int32_t v : c.*set) {
      if (universe_.empty() || universe_.back() != v) universe_.push_back(v);
    }
  }
  std::sort(universe_.begin(), universe_.end());
  universe_.erase(std::unique(universe_.begin(), universe_.end()), universe_.end());
  // 0 means never marked, as current_ starts at 1 and skips 0.
  marks_.assign(universe_.size(), 0);
}

std::size_t IdentifierMarks::slot(int32_t value) const {
  const auto it = std::lower_bound(universe_.begin(), universe_.end(), value);
  if (it == universe_.end() || *it != value) return kOutside;
  return static_cast<std::size_t>(it - universe_.begin());
}

void IdentifierMarks::clear() {
  outside_.clear();
  // On wrapping to 0 the counter would match unmarked slots, and later values could match marks
  // left from long ago, so the marks are zeroed.
  if (++current_ == 0) {
    std::fill(marks_.begin(), marks_.end(), 0);
    current_ = 1;
  }
}

bool IdentifierMarks::contains(int32_t value) const {
  const std::size_t s = slot(value);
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
