#ifndef QUADMINE_TESTS_CLOSED_BRUTE_FORCE_H_
#define QUADMINE_TESTS_CLOSED_BRUTE_FORCE_H_

// The exact mode's answer found the slow, obvious way, for tiny bases (a few
// elements per dimension: the work grows as 2^(users + tags + resources)).
// Shared by the tests and the fuzz target, which check the exact mode
// against it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "closed/closed_miner.h"
#include "collecting_sink.h"

inline std::vector<Record> sorted(std::vector<Record> records) {
  std::sort(records.begin(), records.end());
  return records;
}

inline int32_t field(const quadmine_closed::Quadruple& q, size_t dim) {
  const int32_t fields[4] = {q.user, q.tag, q.resource, q.value};
  return fields[dim];
}

// The relation as a set, with each dimension's elements.
struct PlainRelation {
  explicit PlainRelation(const std::vector<quadmine_closed::Quadruple>& base) {
    for (const quadmine_closed::Quadruple& q : base) {
      facts.insert({q.user, q.tag, q.resource, q.value});
      for (size_t dim = 0; dim < 4; ++dim) elements[dim].insert(field(q, dim));
    }
  }
  bool has(int32_t u, int32_t t, int32_t r, int32_t d) const { return facts.count({u, t, r, d}) != 0; }

  // True when every quadruple of the box is a fact.
  bool holds(const Record& box) const {
    for (int32_t u : box[0])
      for (int32_t t : box[1])
        for (int32_t r : box[2])
          for (int32_t d : box[3])
            if (!has(u, t, r, d)) return false;
    return true;
  }

  // True when no element of any dimension can join the box.
  bool closed(const Record& box) const {
    for (size_t dim = 0; dim < 4; ++dim) {
      for (int32_t e : elements[dim]) {
        if (std::count(box[dim].begin(), box[dim].end(), e) != 0) continue;
        Record grown = box;
        grown[dim] = {e};
        if (holds(grown)) return false;
      }
    }
    return true;
  }

  std::set<std::array<int32_t, 4>> facts;
  std::array<std::set<int32_t>, 4> elements;
};

// A random relation over a few elements per dimension (original ids spread
// and negative ones included), with repeated and shuffled lines. Value d is
// values[d] when `values` is given (one per value), otherwise d - 2.
inline std::vector<quadmine_closed::Quadruple> random_base(std::mt19937& rng, std::array<int, 4> sizes,
                                                           double density, std::span<const int32_t> values = {}) {
  std::vector<quadmine_closed::Quadruple> base;
  std::bernoulli_distribution keep(density);
  for (int u = 0; u < sizes[0]; ++u)
    for (int t = 0; t < sizes[1]; ++t)
      for (int r = 0; r < sizes[2]; ++r)
        for (int d = 0; d < sizes[3]; ++d)
          if (keep(rng)) {
            const int32_t value = values.empty() ? d - 2 : values[static_cast<size_t>(d)];
            base.push_back({u * 7 - 3, 100 - t * 5, r * 1000, value});
          }
  std::uniform_int_distribution<size_t> pick(0, base.empty() ? 0 : base.size() - 1);
  for (size_t repeats = base.size() / 4; repeats > 0; --repeats) base.push_back(base[pick(rng)]);
  std::shuffle(base.begin(), base.end(), rng);
  return base;
}

inline std::vector<int32_t> subset(const std::set<int32_t>& all, unsigned mask) {
  std::vector<int32_t> out;
  unsigned bit = 0;
  for (int32_t e : all) {
    if (mask & (1u << bit)) out.push_back(e);
    ++bit;
  }
  return out;
}

// Every non-empty choice of users, tags and resources, with the values that
// hold for all of it; kept when the sizes are reached and nothing can join.
inline std::vector<Record> brute_force(const std::vector<quadmine_closed::Quadruple>& base,
                                       quadmine_closed::MinimumSizes minimum) {
  const PlainRelation relation(base);
  std::vector<Record> out;
  const auto& el = relation.elements;
  for (unsigned mu = 1; mu < (1u << el[0].size()); ++mu) {
    for (unsigned mt = 1; mt < (1u << el[1].size()); ++mt) {
      for (unsigned mr = 1; mr < (1u << el[2].size()); ++mr) {
        Record box{subset(el[0], mu), subset(el[1], mt), subset(el[2], mr), {}};
        for (int32_t d : el[3]) {
          Record one = box;
          one[3] = {d};
          if (relation.holds(one)) box[3].push_back(d);
        }
        if (box[3].empty()) continue;
        if (static_cast<int64_t>(box[0].size()) < minimum.users ||
            static_cast<int64_t>(box[1].size()) < minimum.tags ||
            static_cast<int64_t>(box[2].size()) < minimum.resources ||
            static_cast<int64_t>(box[3].size()) < minimum.values) {
          continue;
        }
        if (relation.closed(box)) out.push_back(box);
      }
    }
  }
  return sorted(out);
}

inline uint64_t area_of(const Record& box) {
  return static_cast<uint64_t>(box[0].size()) * box[1].size() * box[2].size() * box[3].size();
}

// Whether `box` keeps the size and area bounds of `constraints` (a maximum
// size of 0 and a minimum area of 0 bound nothing).
inline bool within_bounds(const Record& box, const quadmine_closed::ConceptConstraints& constraints) {
  for (size_t dim = 0; dim < 4; ++dim) {
    const int64_t most = constraints.max_sizes[dim];
    if (most != 0 && static_cast<int64_t>(box[dim].size()) > most) return false;
  }
  return area_of(box) >= static_cast<uint64_t>(constraints.min_area);
}

// The records of `records` within the bounds, in their order.
inline std::vector<Record> bounded(const std::vector<Record>& records,
                                   const quadmine_closed::ConceptConstraints& constraints) {
  std::vector<Record> out;
  for (const Record& r : records) {
    if (within_bounds(r, constraints)) out.push_back(r);
  }
  return out;
}

// The `keep` records of largest area of `ordered`, ties to the earlier, in
// the order of `ordered`: with the exact mode's own sequence, what --top
// must give.
inline std::vector<Record> top_of(const std::vector<Record>& ordered, size_t keep) {
  std::vector<size_t> rank(ordered.size());
  for (size_t i = 0; i < rank.size(); ++i) rank[i] = i;
  std::stable_sort(rank.begin(), rank.end(),
                   [&](size_t x, size_t y) { return area_of(ordered[x]) > area_of(ordered[y]); });
  rank.resize(std::min(keep, rank.size()));
  std::sort(rank.begin(), rank.end());
  std::vector<Record> out;
  for (size_t i : rank) out.push_back(ordered[i]);
  return out;
}

#endif  // QUADMINE_TESTS_CLOSED_BRUTE_FORCE_H_
