#ifndef QUADMINE_TESTS_CLOSED_TOLERANT_BRUTE_FORCE_H_
#define QUADMINE_TESTS_CLOSED_TOLERANT_BRUTE_FORCE_H_

// The exact mode's answer under noise tolerance, contiguous values and
// bounds, found the slow, obvious way: every box of the base's elements is
// tried, for tiny bases (the work grows as 2^(all elements), so at most a
// dozen of them).

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "closed/closed_miner.h"

// A concept with its number of absent tuples.
using TolerantRecord = std::pair<Record, uint64_t>;

// True when every element of `box` misses at most its dimension's
// tolerance of the box's tuples, and (gap >= 0) no two neighbouring values
// lie more than the gap apart. Every set must be non-empty.
inline bool accepted(const PlainRelation& relation, const Record& box, const quadmine_closed::ConceptConstraints& c) {
  for (const auto& set : box)
    if (set.empty()) return false;
  if (c.gap >= 0) {
    for (size_t i = 1; i < box[3].size(); ++i)
      if (int64_t{box[3][i]} - box[3][i - 1] > c.gap) return false;
  }
  std::array<std::vector<int64_t>, 4> absent;
  for (size_t d = 0; d < 4; ++d) absent[d].assign(box[d].size(), 0);
  for (size_t a = 0; a < box[0].size(); ++a)
    for (size_t b = 0; b < box[1].size(); ++b)
      for (size_t r = 0; r < box[2].size(); ++r)
        for (size_t v = 0; v < box[3].size(); ++v)
          if (!relation.has(box[0][a], box[1][b], box[2][r], box[3][v])) {
            ++absent[0][a];
            ++absent[1][b];
            ++absent[2][r];
            ++absent[3][v];
          }
  for (size_t d = 0; d < 4; ++d)
    for (int64_t n : absent[d])
      if (n > c.noise[d]) return false;
  return true;
}

inline uint64_t absent_tuples(const PlainRelation& relation, const Record& box) {
  uint64_t n = 0;
  for (int32_t u : box[0])
    for (int32_t t : box[1])
      for (int32_t r : box[2])
        for (int32_t d : box[3]) n += !relation.has(u, t, r, d);
  return n;
}

// Every accepted box reaching the minimum sizes, within the maximum sizes
// and the minimum area, to which no single element of the base can be added
// with the box still accepted; sorted.
inline std::vector<TolerantRecord> tolerant_brute_force(const std::vector<quadmine_closed::Quadruple>& base,
                                                        quadmine_closed::MinimumSizes minimum,
                                                        const quadmine_closed::ConceptConstraints& c) {
  const PlainRelation relation(base);
  const auto& el = relation.elements;
  const std::array<int64_t, 4> least{minimum.users, minimum.tags, minimum.resources, minimum.values};
  std::vector<TolerantRecord> out;
  std::array<unsigned, 4> mask{};
  const std::array<unsigned, 4> end{1u << el[0].size(), 1u << el[1].size(), 1u << el[2].size(),
                                    1u << el[3].size()};
  for (mask[0] = 1; mask[0] < end[0]; ++mask[0])
    for (mask[1] = 1; mask[1] < end[1]; ++mask[1])
      for (mask[2] = 1; mask[2] < end[2]; ++mask[2])
        for (mask[3] = 1; mask[3] < end[3]; ++mask[3]) {
          Record box;
          int64_t area = 1;
          bool fits = true;
          for (size_t d = 0; d < 4; ++d) {
            box[d] = subset(el[d], mask[d]);
            const int64_t size = static_cast<int64_t>(box[d].size());
            area *= size;
            fits = fits && size >= least[d] && (c.max_sizes[d] == 0 || size <= c.max_sizes[d]);
          }
          if (!fits || area < c.min_area || !accepted(relation, box, c)) continue;
          bool maximal = true;
          for (size_t d = 0; d < 4 && maximal; ++d) {
            for (int32_t e : el[d]) {
              if (std::count(box[d].begin(), box[d].end(), e) != 0) continue;
              Record grown = box;
              grown[d].insert(std::upper_bound(grown[d].begin(), grown[d].end(), e), e);
              if (accepted(relation, grown, c)) {
                maximal = false;
                break;
              }
            }
          }
          if (maximal) out.emplace_back(box, absent_tuples(relation, box));
        }
  std::sort(out.begin(), out.end());
  return out;
}

#endif  // QUADMINE_TESTS_CLOSED_TOLERANT_BRUTE_FORCE_H_
