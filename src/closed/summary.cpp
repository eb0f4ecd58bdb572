/*
 * Picks boxes of four id sets that together cover many distinct base tuples, then words the
 * outcome. StoredConcepts::take appends boxes to flat arrays, choose_summary reads them back by
 * index, and format_summary prints from the resulting Summary. The rounds of choose_summary share
 * one set of covered cells and a heap whose gains may be out of date until an entry reaches the
 * top.
 */
#include "closed/summary.h"

#include <algorithm>
#include <cstdio>
#include <queue>
#include <unordered_set>

#include "closed/internals/sparse_context.h"

namespace quadmine_closed {
namespace {

using Cell = std::array<int32_t, 4>;

struct CellHash {
  size_t operator()(const Cell& c) const {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (int32_t v : c) {
      // The unsigned cast keeps a negative id from flipping the upper 32 bits as well.
      h ^= static_cast<uint32_t>(v);
      h *= 0xff51afd7ed558ccdULL;
      h ^= h >> 32;
    }
    return static_cast<size_t>(h);
  }
};

// The base's distinct tuples, sorted, for the boxes of --noise whose
// cells are not all present: built on first use, since exact concepts
// never need it.
class PresentTuples {
 public:
  explicit PresentTuples(const std::vector<Quadruple>& base) : base_(base) {}

  bool has(const Cell& cell) {
    // A non-empty base yields at least one tuple, so an empty sorted_ here means not built yet.
    if (sorted_.empty() && !base_.empty()) build();
    return std::binary_search(sorted_.begin(), sorted_.end(), cell);
  }

  uint64_t count() {
    if (sorted_.empty() && !base_.empty()) build();
    return sorted_.size();
  }

 private:
  void build() {
    sorted_.reserve(base_.size());
    for (const Quadruple& q : base_) sorted_.push_back({q.user, q.tag, q.resource, q.value});
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  }

  const std::vector<Quadruple>& base_;
  std::vector<Cell> sorted_;
};

// Calls `visit` with every cell of concept i's box.
template <typename Visit>
void for_each_cell(const StoredConcepts& concepts, size_t i, Visit visit) {
  // One buffer serves all visits, so a visitor that keeps a cell must copy it. An empty dimension
  // yields no cells; an id repeated within a set would be counted twice by gain_of.
  Cell cell;
  for (int32_t u : concepts.set(i, 0)) {
    cell[0] = u;
    for (int32_t t : concepts.set(i, 1)) {
      cell[1] = t;
      for (int32_t r : concepts.set(i, 2)) {
        cell[2] = r;
        for (int32_t d : concepts.set(i, 3)) {
          cell[3] = d;
          visit(cell);
        }
      }
    }
  }
}

// Whether concept x comes before concept y in the order of ties.
bool comes_first(const StoredConcepts& concepts, size_t x, size_t y) {
  // The first dimension whose lists differ decides, a prefix coming first: {1, 2} precedes {1, 2,
  // 5}, which precedes {1, 3}. Identical boxes fall back to their index.
  for (size_t k = 0; k < 4; ++k) {
    const std::span<const int32_t> a = concepts.set(x, k), b = concepts.set(y, k);
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end())) return false;
  }
  return x < y;
}

}  // namespace

void StoredConcepts::take(std::span<const int32_t> users, std::span<const int32_t> tags,
                          std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) {
  for (const std::span<const int32_t> set : {users, tags, resources, values}) {
    ids_.insert(ids_.end(), set.begin(), set.end());
    // Each end is also the next set's start, hence the initial 0: first sets of sizes 2, 1, 1 and
    // 3 give bounds 0, 2, 3, 4, 7.
    bounds_.push_back(static_cast<int64_t>(ids_.size()));
  }
  absent_.push_back(absent);
}

Summary choose_summary(const StoredConcepts& concepts, size_t k, const std::vector<Quadruple>& base,
                       std::optional<uint64_t> distinct_tuples) {
  PresentTuples present(base);
  Summary summary;
  summary.tuples = distinct_tuples ? *distinct_tuples : present.count();
  std::unordered_set<Cell, CellHash> covered;
  // What concept i covers beyond `covered`.
  auto gain_of = [&](size_t i) {
    uint64_t gain = 0;
    const bool exact = concepts.absent(i) == 0;
    for_each_cell(concepts, i, [&](const Cell& cell) {
      if (covered.count(cell) == 0 && (exact || present.has(cell))) ++gain;
    });
    return gain;
  };
  // The heap holds each concept's gain, as of round `round[i]`: exact in
  // that round, a bound on its gain in any later one.
  struct Entry {
    uint64_t gain;
    size_t index;
  };
  auto after = [&](const Entry& x, const Entry& y) {
    // priority_queue puts the greatest entry on top, so this is a "ranks below" test; the tie
    // swaps its arguments to let the earlier concept surface.
    if (x.gain != y.gain) return x.gain < y.gain;
    return comes_first(concepts, y.index, x.index);
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(after)> heap(after);
  std::vector<size_t> round(concepts.size(), 0);
  for (size_t i = 0; i < concepts.size(); ++i) {
    uint64_t area = 1;
    for (size_t dim = 0; dim < 4; ++dim) area = saturating_product(area, concepts.set(i, dim).size());
    // Before any choice a concept covers its present tuples.
    heap.push({area - std::min(area, concepts.absent(i)), i});
  }
  size_t current = 0;
  while (summary.chosen.size() < k && !heap.empty()) {
    const Entry top = heap.top();
    heap.pop();
    // A stale entry goes back with a fresh gain instead of being chosen. Say A at 9 recounts to 4:
    // B at 6 then surfaces, recounts to 5, and wins if no other bound tops it.
    if (round[top.index] != current) {
      round[top.index] = current;
      heap.push({gain_of(top.index), top.index});
      continue;
    }
    // This gain is current and no other bound is higher, so nothing left can add a tuple.
    if (top.gain == 0) break;
    const bool exact = concepts.absent(top.index) == 0;
    for_each_cell(concepts, top.index, [&](const Cell& cell) {
      if (exact || present.has(cell)) covered.insert(cell);
    });
    summary.chosen.push_back(top.index);
    summary.gains.push_back(top.gain);
    summary.covered += top.gain;
    ++current;
  }
  return summary;
}

std::string grouped(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left number a multiple of three: in 12345, before index 2.
    // Without i > 0, 123456 would start with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string format_summary(const Summary& summary, size_t k) {
  auto percent = [&](uint64_t covered) {
    char text[32];
    const double share = summary.tuples == 0 ? 0.0 : 100.0 * static_cast<double>(covered) /
                                                          static_cast<double>(summary.tuples);
    std::snprintf(text, sizeof text, "%.2f%%", share);
    return std::string(text);
  };
  const size_t chosen = summary.chosen.size();
  std::string out = "Summary: " + std::to_string(chosen) + (chosen == 1 ? " concept" : " concepts") +
                    " chosen greedily cover " + grouped(summary.covered) + " of " +
                    grouped(summary.tuples) + " tuples (" + percent(summary.covered) + ").\n";
  uint64_t so_far = 0;
  for (size_t n = 0; n < chosen; ++n) {
    so_far += summary.gains[n];
    out += "  concept " + std::to_string(n + 1) + ": " + grouped(summary.gains[n]) + " new tuples, " +
           percent(so_far) + " covered\n";
  }
  if (chosen < k) {
    out += "  (" + std::to_string(chosen) + " of the " + std::to_string(k) +
           " asked: no other concept covers a new tuple)\n";
  }
  return out;
}

}  // namespace quadmine_closed
