#ifndef QUADMINE_CLOSED_INTERNALS_PEELER_H_
#define QUADMINE_CLOSED_INTERNALS_PEELER_H_

// The peeling that prunes the outer searches of the exact mode by the
// minimum sizes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "closed/internals/huge_pages.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// Peels away, to a fixpoint, the items (triples or pairs) holding an element
// that occurs in fewer items than its dimension needs; returns the survivors
// in their order. Every box that reaches the minimum sizes survives whole,
// since each of its elements occurs in at least that many of its items; and
// the survivors of a subset are a subset of the survivors, so "survivors
// non-empty" is a monotone viability test.
template <size_t kArity>
class Peeler {
 public:
  using Key = std::array<Id, kArity>;
  Peeler(std::array<size_t, kArity> sizes, std::array<uint64_t, kArity> needed) : needed_(needed) {
    for (size_t k = 0; k < kArity; ++k) trivial_ = trivial_ && needed[k] <= 1;
    if (trivial_) return;
    for (size_t k = 0; k < kArity; ++k) {
      // Looked up at random, for every item peeled: on huge pages when large.
      count_[k].reserve(sizes[k]);
      advise_huge_pages(count_[k]);
      count_[k].assign(sizes[k], 0);
    }
  }

  // Whether no element needs more than one item, so that peel() returns
  // its items as they are and calls no `key`.
  bool trivial() const { return trivial_; }

  // `key(x)` gives the elements of item x. When `key` also has
  // `void prefetch(Id x)`, it is called a few items ahead of each key read.
  template <class KeyOf>
  IdVector peel(IdVector items, KeyOf key) {
    // Every element of an item occurs in at least that one item.
    if (trivial_) return items;
    alive_.assign(items.size(), 1);
    // Each item's key read once, in the items' order, and kept for the
    // passes below: the keys of a large set lie far apart, and each pass
    // would miss the caches on every one of them again. Not for the
    // largest sets (a whole relation), whose keys would take more memory
    // than the rest of a search.
    const bool kept = items.size() <= kMostKept;
    keys_.resize(kept ? items.size() : 0);
    auto key_at = [&](size_t i) { return kept ? keys_[i] : key(items[i]); };
    for (size_t i = 0; i < items.size(); ++i) {
      if constexpr (requires { key.prefetch(items[i]); }) {
        if (i + kAhead < items.size()) key.prefetch(items[i + kAhead]);
      }
      const Key k = key(items[i]);
      if (kept) keys_[i] = k;
      for (size_t d = 0; d < kArity; ++d) ++count_[d][k[d]];
    }
    size_t left = items.size();
    for (bool changed = true; changed && left > 0;) {
      changed = false;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!alive_[i]) continue;
        const Key k = key_at(i);
        bool rare = false;
        for (size_t d = 0; d < kArity; ++d) rare = rare || count_[d][k[d]] < needed_[d];
        if (!rare) continue;
        alive_[i] = 0;
        --left;
        changed = true;
        for (size_t d = 0; d < kArity; ++d) --count_[d][k[d]];
      }
    }
    IdVector survivors;
    survivors.reserve(left);
    for (size_t i = 0; i < items.size(); ++i) {
      const Key k = key_at(i);
      if (alive_[i]) {
        survivors.push_back(items[i]);
        for (size_t d = 0; d < kArity; ++d) --count_[d][k[d]];
      }
    }
    return survivors;
  }

 private:
  std::array<uint64_t, kArity> needed_;
  bool trivial_ = true;  // nothing needs more than one item: nothing is peeled
  // Counts of 32 bits: an element lies in at most all the items, which are
  // distinct ids. Every thread's searches hold one count an element.
  std::array<std::vector<uint32_t>, kArity> count_;
  std::vector<char> alive_;
  std::vector<Key> keys_;  // the keys of the items being peeled
  // How many items ahead a key is prefetched: enough to cover a miss.
  static constexpr size_t kAhead = 16;
  // The most items whose keys are kept: 2^20, a few MiB.
  static constexpr size_t kMostKept = size_t{1} << 20;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_PEELER_H_
