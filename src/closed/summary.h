#ifndef QUADMINE_CLOSED_SUMMARY_H_
#define QUADMINE_CLOSED_SUMMARY_H_

// --summary K: the K concepts of a run that together cover the most tuples
// of the base, chosen greedily (the tiling of a database, Geerts, Goethals
// and Mielikainen): each in turn is the concept covering the most tuples
// that the ones chosen before leave uncovered. A concept covers the tuples
// of its box that the base holds: all of them for an exact concept, its
// present ones only for a concept of --noise.
//
// Greedy is what is promised, not the best K: covering the most tuples
// with K boxes is NP-hard, and greedy reaches at least 1 - 1/e of the best
// coverage (the gain of a box only shrinks as others are chosen: coverage
// is submodular). The choice is made lazily (Minoux): a concept's gain
// computed in an earlier round bounds its gain now, so only the concepts
// whose bound tops the others are recounted, which picks what plain greedy
// picks, ties included.
//
// Ties go to the concept whose lists of users, tags, resources and values,
// compared in that order as sequences of ids, come first: an order of the
// concepts themselves, so the summary of a run is that of its shards'
// results put together, in any order, and never depends on threads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "closed/closed_miner.h"

namespace quadmine_closed {

// Concepts kept in memory, compactly: concept i's users are
// ids[bounds[4i] .. bounds[4i+1]), its tags the next range, then its
// resources and values, each ascending; absent[i] its box's tuples missing
// from the base. As a sink it keeps every concept handed over.
class StoredConcepts : public ConceptSink {
 public:
  void take(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
            std::span<const int32_t> values, uint64_t absent) override;

  size_t size() const { return absent_.size(); }
  // The ids of dimension k (0 users .. 3 values) of concept i.
  std::span<const int32_t> set(size_t i, size_t k) const {
    return {ids_.data() + bounds_[4 * i + k], static_cast<size_t>(bounds_[4 * i + k + 1] - bounds_[4 * i + k])};
  }
  uint64_t absent(size_t i) const { return absent_[i]; }

 private:
  std::vector<int32_t> ids_;
  std::vector<int64_t> bounds_{0};
  std::vector<uint64_t> absent_;
};

// The summary: the concepts chosen (indexes into the StoredConcepts), in
// the order chosen, with the tuples each newly covered, and the coverage.
struct Summary {
  std::vector<size_t> chosen;
  std::vector<uint64_t> gains;  // of each chosen concept, all above 0
  uint64_t covered = 0;         // the sum of the gains
  uint64_t tuples = 0;          // the base's distinct tuples
};

// Chooses up to `k` of `concepts` (concepts of `base`: a box without
// absent tuples must lie inside it) as described at the top of this file;
// fewer when the others would cover no new tuple. `base` may repeat
// tuples; `distinct_tuples`, when given, is its number of distinct ones
// (MiningStats::distinct_quadruples of a run on it), which spares counting
// them. Throws only std::bad_alloc.
Summary choose_summary(const StoredConcepts& concepts, size_t k, const std::vector<Quadruple>& base,
                       std::optional<uint64_t> distinct_tuples = std::nullopt);

// `n` with a comma between groups of three digits: 12,345.
std::string grouped(uint64_t n);

// The lines that tell `summary`, in English, each ending with a line end:
// the coverage reached, then for each concept chosen, in order, the tuples
// it newly covers and the coverage so far, for example
//   Summary: 2 concepts chosen greedily cover 7 of 1,009 tuples (0.69%).
//     concept 1: 4 new tuples, 0.40% covered
//     concept 2: 3 new tuples, 0.69% covered
// and a closing line when fewer than `k` were chosen: the others would
// cover no new tuple.
std::string format_summary(const Summary& summary, size_t k);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_SUMMARY_H_
