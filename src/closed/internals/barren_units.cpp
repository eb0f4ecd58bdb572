#include "closed/internals/barren_units.h"

namespace quadmine_closed {

BarrenUnitTest::Avoidance BarrenUnitTest::may_avoid(std::span<const std::pair<Id, Id>> pairs,
                                                    std::span<const uint64_t> b_masks, std::span<const Id> pair_ids,
                                                    uint64_t outside, uint64_t fewer) {
  const size_t count = pair_ids.size();
  Avoidance found;
  if (count == 0) return found;
  if (d_of_.size() < count) d_of_.resize(count);
  if (by_d_.empty()) {
    by_d_.assign(num_d_, ~uint64_t{0});
    after_d_.assign(num_d_, ~uint64_t{0});
  }
  uint64_t* by_d = by_d_.data();
  uint64_t* after_d = after_d_.data();
  Id* d_of = d_of_.data();
  // Gathers the pairs, their columns' shared b-elements and their rows'; a
  // pair whose b-set avoids `outside` is a box of its own that does (on a
  // dense base, most units have one early).
  rows_.clear();
  Id last_c = 0;
  uint64_t row_shared = ~uint64_t{0};
  size_t gathered = 0;
  for (; gathered < count; ++gathered) {
    const Id p = pair_ids[gathered];
    const auto [c, d] = pairs[p];
    const uint64_t mask = b_masks[p];
    if ((mask & outside) == 0) {
      found = {true, true};
      break;
    }
    if (gathered == 0 || c != last_c) {
      if (gathered != 0) rows_.back().second = row_shared;
      rows_.emplace_back(gathered, 0);
      row_shared = ~uint64_t{0};
      last_c = c;
    }
    row_shared &= mask;
    by_d[d] &= mask;
    d_of[gathered] = d;
  }
  if (!found.outside) {
    rows_.back().second = row_shared;
    rows_.emplace_back(count, 0);
    // What all the pairs of the rows meeting a column share, and what all
    // the pairs of the columns meeting a row share.
    for (size_t r = 0; r + 1 < rows_.size(); ++r) {
      uint64_t columns_shared = ~uint64_t{0};
      for (size_t i = rows_[r].first; i < rows_[r + 1].first; ++i) {
        after_d[d_of[i]] &= rows_[r].second;
        columns_shared &= by_d[d_of[i]];
      }
      // What the row's pairs share is no longer needed: the row keeps
      // what its columns share instead.
      rows_[r].second = columns_shared;
    }
    for (size_t r = 0; r + 1 < rows_.size() && !found.outside; ++r) {
      const uint64_t columns_shared = rows_[r].second;
      for (size_t i = rows_[r].first; i < rows_[r + 1].first; ++i) {
        const uint64_t shared = after_d[d_of[i]] | columns_shared;
        found.fewer = found.fewer || (shared & fewer) == 0;
        if ((shared & outside) == 0) {
          found.outside = true;
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < gathered; ++i) {
    by_d[d_of[i]] = ~uint64_t{0};
    after_d[d_of[i]] = ~uint64_t{0};
  }
  return found;
}

}  // namespace quadmine_closed
