// Step 2's context of an outer set: its pairs (c, d) and their b-sets
// (build_pairs, declared in inner_search.h).

#include "closed/internals/inner_search.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quadmine_closed {

// The most cells (c, d) for which build_pairs counts its rows into cells
// rather than sorting them (when there are not many more cells than rows).
constexpr size_t kMostCountedCells = size_t{1} << 16;

namespace {

// Whether `pairs` (ascending) fill at most 1/`share` of the grid of their
// c- and d-elements (never for a share of 0).
bool sparse_pairs(const Relation& relation, const std::vector<std::pair<Id, Id>>& pairs, size_t share) {
  if (share == 0) return false;
  std::vector<bool> seen_d(relation.original[3].size(), false);
  size_t num_c = 0;
  size_t num_d = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i == 0 || pairs[i].first != pairs[i - 1].first) ++num_c;
    if (!seen_d[pairs[i].second]) {
      seen_d[pairs[i].second] = true;
      ++num_d;
    }
  }
  return saturating_product(pairs.size(), share) <= saturating_product(num_c, num_d);
}

}  // namespace

PairsOfA build_pairs(const Relation& relation, const IdVector& triple_ids, const IdVector& a_set,
                     size_t screen_share) {
  std::vector<std::array<Id, 4>> rows;  // (c, d, b, triple), ascending
  const size_t cells = relation.original[2].size() * relation.original[3].size();
  if (cells <= kMostCountedCells && cells <= 16 * triple_ids.size() &&
      std::is_sorted(triple_ids.begin(), triple_ids.end())) {
    // Triples ascending are ascending by (b, c, d): counting them into
    // their cells (c, d), in that order, sorts the rows without comparing.
    const size_t num_d = relation.original[3].size();
    std::vector<Id> start(cells + 1, 0);
    for (Id x : triple_ids) ++start[relation.triples[x][1] * num_d + relation.triples[x][2] + 1];
    for (size_t cell = 0; cell < cells; ++cell) start[cell + 1] += start[cell];
    rows.resize(triple_ids.size());
    for (Id x : triple_ids) {
      const auto& t = relation.triples[x];
      rows[start[t[1] * num_d + t[2]]++] = {t[1], t[2], t[0], x};
    }
  } else {
    rows.reserve(triple_ids.size());
    for (Id x : triple_ids) {
      const auto& t = relation.triples[x];
      rows.push_back({t[1], t[2], t[0], x});
    }
    std::sort(rows.begin(), rows.end());
  }
  PairsOfA result;
  result.a_set = a_set;
  result.b_sets.num_attributes = static_cast<Id>(relation.original[1].size());
  result.b_sets.items.reserve(rows.size());
  result.triple_of_item.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i][0] != rows[i - 1][0] || rows[i][1] != rows[i - 1][1]) {
      if (i != 0) result.b_sets.row_start.push_back(static_cast<ItemIndex>(result.b_sets.items.size()));
      result.pairs.emplace_back(rows[i][0], rows[i][1]);
    }
    result.b_sets.items.push_back(rows[i][2]);
    result.triple_of_item.push_back(rows[i][3]);
  }
  if (!rows.empty()) result.b_sets.row_start.push_back(static_cast<ItemIndex>(result.b_sets.items.size()));
  if (!relation.a_masks.empty()) {
    for (Id a : a_set) result.a_word |= uint64_t{1} << a;
    result.a_masks.assign(result.pairs.size(), ~uint64_t{0});
    result.item_a_masks.resize(result.triple_of_item.size());
    for (Id p = 0; p < result.b_sets.num_objects(); ++p) {
      for (size_t item = result.b_sets.row_start[p]; item < result.b_sets.row_start[p + 1]; ++item) {
        result.item_a_masks[item] = relation.a_masks[result.triple_of_item[item]];
        result.a_masks[p] &= result.item_a_masks[item];
      }
    }
  }
  if (relation.original[1].size() <= 64) {
    result.b_masks.assign(result.pairs.size(), 0);
    for (Id p = 0; p < result.b_sets.num_objects(); ++p) {
      for (Id b : result.b_sets.row(p)) result.b_masks[p] |= uint64_t{1} << b;
    }
    result.screen_units = sparse_pairs(relation, result.pairs, screen_share);
  }
  return result;
}

}  // namespace quadmine_closed
