#ifndef QUADMINE_CLOSED_INTERNALS_CLOSED_SET_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_CLOSED_SET_SEARCH_H_

// Close-by-One (Kuznetsov; Outrata and Vychodil) over one sparse context,
// with the extents reduced by a caller's monotone pruning. Every level of
// the exact mode's nested search is one of these.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// The per-attribute counts of a ClosedSetSearch, all zero between its
// calls. A caller that runs many searches over contexts of many attributes
// (one a node of the search above them) lends one to each, so that a
// search costs what it visits, not the context's attributes: zeroing two
// tables of a whole dimension for every search made a base of 70,000
// elements a dimension quadratic.
struct CandidateCounts {
  std::vector<uint32_t> count;  // at most an extent's size, below 2^32
  std::vector<Id> slot;
};

// The type of the keys a reduction takes (see ClosedSetSearch), or char
// for one that takes none.
template <class Reduce>
struct ReduceKeyOf {
  using type = char;
};
template <class Reduce>
  requires requires { typename Reduce::Key; }
struct ReduceKeyOf<Reduce> {
  using type = typename Reduce::Key;
};
template <class Reduce>
using ReduceKey = typename ReduceKeyOf<Reduce>::type;

// Close-by-One over one SparseContext, with the extents passed through
// `reduce` (an object set to a subset of it, empty when nothing there can
// lead to a result). `reduce` must be monotone (a subset reduces to a subset
// of the reduction), idempotent, and keep every object it keeps in any subset
// it is given; then "intent = shared attributes of the reduced extent" is a
// closure operator, and the search visits every (reduced extent, intent) it
// closes, with a non-empty reduced extent, each once, in depth-first order:
// parent before children, children by ascending generating attribute.
//
// When `reduce` also has `bool viable(extent, intent)`, a node for which it
// is false is neither visited nor searched below: the caller states that no
// node of that subtree leads to a result (a bound that only tightens down
// the tree). The nodes left are visited in the same order.
//
// When `reduce` also has `bool searches_below(extent, intent, first)`, a
// node for which it is false is visited but has no child searched (`first`
// is the least attribute that its children may add): the caller states
// that no node below it leads to a result. It is asked just before the
// node is visited.
//
// When `reduce` also has a type `Key`, `Key key_of(Id object)` and
// `IdVector reduce_positions(IdVector&& positions, const std::vector<Key>&
// keys)`, which must return the positions p (ascending) whose objects
// extent[p] the reduction of the objects at `positions` keeps, the
// objects' keys being keys[p], the search below a node hands its
// children's buckets that way: the same reductions, each object's key
// read once a node. With `bool takes_keys()` false as well, the keys are
// neither looked up nor handed over (`keys` is empty).
template <class Reduce, class Visit>
class ClosedSetSearch {
 public:
  // `counts`, when given, must outlive the search and serve one thread: a
  // search run from another's callbacks may share it, since the counts are
  // all zero whenever a callback runs. It is grown to the context's
  // attributes and left all zero, also when the search ends by an
  // exception.
  ClosedSetSearch(const SparseContext& context, Reduce& reduce, Visit& visit, uint64_t& nodes,
                  CandidateCounts* counts = nullptr)
      : context_(context), reduce_(reduce), visit_(visit), nodes_(nodes), counts_(counts != nullptr ? *counts : own_counts_),
        count_(counts_.count), slot_(counts_.slot) {
    if (count_.size() < context.num_attributes) {
      count_.resize(context.num_attributes, 0);
      slot_.resize(context.num_attributes, 0);
    }
    // With at most 64 attributes a row is one word, and a closure one AND
    // per object instead of a merge of sorted rows.
    if (context.num_attributes <= 64) {
      masks_.resize(context.num_objects(), 0);
      for (Id x = 0; x < context.num_objects(); ++x) {
        for (Id a : context.row(x)) masks_[x] |= uint64_t{1} << a;
      }
    }
  }

  ~ClosedSetSearch() { clear_counts(); }

  ClosedSetSearch(const ClosedSetSearch&) = delete;
  ClosedSetSearch& operator=(const ClosedSetSearch&) = delete;

  void run() {
    IdVector extent;
    IdVector intent;
    if (root(extent, intent)) descend(extent, intent, 0);
  }

  // The root's reduced extent and its intent; false when that extent is
  // empty and there is nothing to search.
  bool root(IdVector& extent, IdVector& intent) {
    extent.resize(context_.num_objects());
    std::iota(extent.begin(), extent.end(), Id{0});
    if (!extent.empty()) extent = reduce_(std::move(extent));
    if (extent.empty()) return false;
    intent = close_extent(extent, 0, 0);
    return viable(extent, intent);
  }

  // Calls `take(j, bucket)` for each attribute j >= first outside the intent
  // that some object of `extent` has, in ascending order of j; the bucket
  // (the objects of `extent` having j) is the unreduced extent of the child
  // generated by j. With `least`, only the children whose bucket holds at
  // least that many objects.
  template <class TakeChild>
  void for_each_child(const IdVector& extent, Id first, TakeChild&& take, size_t least = 1) {
    if (!masks_.empty()) {
      for_each_child_of_words(extent, first, take, least);
      return;
    }
    const IdVector candidates = count_candidates(extent, first, least);
    std::vector<size_t> start(candidates.size() + 1, 0);
    for (size_t k = 0; k < candidates.size(); ++k) {
      start[k + 1] = start[k] + count_[candidates[k]];
      slot_[candidates[k]] = static_cast<Id>(k + 1);
    }
    IdVector buckets(start.back());
    {
      std::vector<size_t> fill(start.begin(), start.end() - 1);
      for (Id x : extent) {
        for (Id a : row_from(x, first)) {
          if (slot_[a] != 0) buckets[fill[slot_[a] - 1]++] = x;
        }
      }
    }
    // The scratch is clean again before any child is searched, so `take`
    // may recurse.
    clear_counts();
    for (size_t k = 0; k < candidates.size(); ++k) {
      take(candidates[k], IdVector(buckets.begin() + static_cast<std::ptrdiff_t>(start[k]),
                                 buckets.begin() + static_cast<std::ptrdiff_t>(start[k + 1])));
    }
  }

  // The children for_each_child hands over, all at once, each bucket made
  // in a vector of its own rather than copied out of one array of all: the
  // root's children hold every item of the context between them, which
  // are then held once. (for_each_child copies, since a search that
  // recurses holds one child at a time, and its short-lived copies cost
  // the allocator less than buckets made all at once.)
  std::vector<std::pair<Id, IdVector>> children(const IdVector& extent, Id first) {
    std::vector<std::pair<Id, IdVector>> children;
    if (!masks_.empty()) {
      std::array<uint32_t, 64> count{};
      const uint64_t candidates = word_candidates(extent, first, count);
      std::array<size_t, 64> slot{};
      for (uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
        const auto a = static_cast<size_t>(std::countr_zero(bits));
        slot[a] = children.size();
        children.emplace_back(static_cast<Id>(a), IdVector());
        children.back().second.reserve(count[a]);
      }
      for (Id x : extent) {
        for (uint64_t bits = masks_[x] & candidates; bits != 0; bits &= bits - 1) {
          children[slot[static_cast<size_t>(std::countr_zero(bits))]].second.push_back(x);
        }
      }
      return children;
    }
    const IdVector candidates = count_candidates(extent, first);
    children.reserve(candidates.size());
    for (size_t k = 0; k < candidates.size(); ++k) {
      children.emplace_back(candidates[k], IdVector());
      children.back().second.reserve(count_[candidates[k]]);
      slot_[candidates[k]] = static_cast<Id>(k + 1);
    }
    for (Id x : extent) {
      for (Id a : row_from(x, first)) {
        if (slot_[a] != 0) children[slot_[a] - 1].second.push_back(x);
      }
    }
    clear_counts();
    return children;
  }

  // The child generated by `j` of a node whose intent is `parent_intent`,
  // given the child's unreduced extent: its reduced extent and intent, or
  // false when the child is pruned or not canonical.
  bool close_child(const IdVector& parent_intent, Id j, IdVector&& bucket, IdVector& child, IdVector& closure) {
    uint64_t known_mask = 0;
    if (!masks_.empty()) {
      for (Id a : parent_intent) known_mask |= uint64_t{1} << a;
      known_mask |= uint64_t{1} << j;
      // The reduced extent is a subset of the bucket, so its closure holds
      // the bucket's: an attribute below j that the bucket's objects all
      // have fails the child before the reduction, which costs far more.
      const uint64_t below_j = (uint64_t{1} << j) - 1;
      uint64_t added = below_j & ~known_mask;
      for (auto x = bucket.begin(); x != bucket.end() && added != 0; ++x) added &= masks_[*x];
      if (added != 0) return false;
    }
    child = reduce_(std::move(bucket));
    return close_reduced(parent_intent, j, child, closure, known_mask);
  }

  // Searches the subtree of that child.
  void explore_child(const IdVector& parent_intent, Id j, IdVector&& bucket) {
    IdVector child;
    IdVector closure;
    if (close_child(parent_intent, j, std::move(bucket), child, closure)) descend(child, closure, j + 1);
  }

 private:
  // close_child once the child's extent is reduced.
  bool close_reduced(const IdVector& parent_intent, Id j, const IdVector& child, IdVector& closure,
                     uint64_t known_mask) {
    if (child.empty()) return false;
    closure = close_extent(child, parent_intent.size() + 1, known_mask);
    // Canonical when the closure adds no attribute below j.
    const auto below_new = std::lower_bound(closure.begin(), closure.end(), j) - closure.begin();
    const auto below_old = std::lower_bound(parent_intent.begin(), parent_intent.end(), j) - parent_intent.begin();
    return below_new == below_old && viable(child, closure);
  }

  // Whether `reduce` reads each object's key once a node (see the class
  // comment), and the type of those keys.
  static constexpr bool kKeyed = requires { typename Reduce::Key; };
  // The keyed search below a node asks no searches_below: a reduction
  // offers one or the other.
  static_assert(!kKeyed || !requires(Reduce& r, const IdVector& e, Id f) { r.searches_below(e, e, f); },
                "a keyed reduction cannot also prune by searches_below");

  // The children of a node when `reduce` takes keys and rows are not
  // words, as for_each_child finds them, each bucket held as positions in
  // `extent`, the objects' keys looked up once for all the children (in
  // the order of the extent, not once per bucket, at random).
  struct KeyedNode {
    IdVector candidates;
    std::vector<size_t> start{0};  // candidate k's bucket: positions[start[k], start[k + 1])
    IdVector positions;
    std::vector<ReduceKey<Reduce>> keys;  // by position, or none (see takes_keys)
    size_t objects = 0;                   // in the node's extent
  };

  // The children of descend, when `reduce` takes keys: counted on the
  // rows of the context, then searched as explore_keyed_node says.
  void explore_keyed_children(const IdVector& extent, const IdVector& intent, Id first) {
    KeyedNode& node = keyed_level(0);
    node.candidates = count_candidates(extent, first, least_extent());
    node.start.assign(node.candidates.size() + 1, 0);
    for (size_t k = 0; k < node.candidates.size(); ++k) {
      node.start[k + 1] = node.start[k] + count_[node.candidates[k]];
      slot_[node.candidates[k]] = static_cast<Id>(k + 1);
    }
    node.positions.resize(node.start.back());
    node.keys.clear();
    node.objects = extent.size();
    if (!node.candidates.empty()) {
      if (takes_keys()) node.keys.resize(extent.size());
      std::vector<size_t> fill(node.start.begin(), node.start.end() - 1);
      for (size_t i = 0; i < extent.size(); ++i) {
        bool held = false;
        for (Id a : row_from(extent[i], first)) {
          if (slot_[a] == 0) continue;
          node.positions[fill[slot_[a] - 1]++] = static_cast<Id>(i);
          held = true;
        }
        if (held && !node.keys.empty()) node.keys[i] = reduce_.key_of(extent[i]);
      }
    }
    // The scratch is clean again before any child is searched.
    clear_counts();
    explore_keyed_node(extent, intent, 0);
  }

  // Whether the reduction reads the keys at all: one that states it does
  // not (`bool takes_keys()`) is handed none, and no key is looked up.
  bool takes_keys() const {
    if constexpr (requires { reduce_.takes_keys(); }) {
      return reduce_.takes_keys();
    } else {
      return true;
    }
  }

  // The buffers of the keyed nodes `depth` levels below a piece's first
  // one, kept from node to node so that their memory is taken once, not
  // for every node.
  KeyedNode& keyed_level(size_t depth) {
    while (keyed_levels_.size() <= depth) keyed_levels_.push_back(std::make_unique<KeyedNode>());
    return *keyed_levels_[depth];
  }

  // Searches the children of (extent, intent) from their buckets in
  // `node`. A child's own children are found from those buckets, not the
  // rows: they are among the node's later candidates (an attribute that
  // the child's objects hold often enough is held as often in the node),
  // each with the bucket's positions that the child kept, which is a
  // short pass over the node's buckets instead of one over the child's
  // rows, mostly of attributes that cannot be candidates.
  void explore_keyed_node(const IdVector& extent, const IdVector& intent, size_t depth) {
    const KeyedNode& node = keyed_level(depth);
    IdVector child;
    IdVector closure;
    for (size_t k = 0; k < node.candidates.size(); ++k) {
      const Id j = node.candidates[k];
      const IdVector kept = reduce_.reduce_positions(
          IdVector(node.positions.begin() + static_cast<std::ptrdiff_t>(node.start[k]),
                   node.positions.begin() + static_cast<std::ptrdiff_t>(node.start[k + 1])),
          node.keys);
      child.resize(kept.size());
      for (size_t q = 0; q < kept.size(); ++q) child[q] = extent[kept[q]];
      if (!close_reduced(intent, j, child, closure, 0)) continue;
      // As descend(child, closure, j + 1).
      ++nodes_;
      visit_(child, closure);
      project(node, k, kept, keyed_level(depth + 1));
      explore_keyed_node(child, closure, depth + 1);
    }
  }

  // The children of the child of `node` generated by its candidate k,
  // whose reduced extent is the objects at positions `kept`: the later
  // candidates that some but not all of them hold, at least
  // least_extent() of them, with their buckets as positions in `kept`.
  void project(const KeyedNode& node, size_t k, const IdVector& kept, KeyedNode& below) {
    below.candidates.clear();
    below.start.assign(1, 0);
    below.positions.clear();
    below.keys.clear();
    below.objects = kept.size();
    if (mark_.size() < node.objects) mark_.resize(node.objects, 0);
    for (size_t q = 0; q < kept.size(); ++q) mark_[kept[q]] = static_cast<Id>(q + 1);
    const size_t least = least_extent();
    for (size_t later = k + 1; later < node.candidates.size(); ++later) {
      const size_t begin = below.positions.size();
      for (size_t i = node.start[later]; i < node.start[later + 1]; ++i) {
        const Id q = mark_[node.positions[i]];
        if (q != 0) below.positions.push_back(q - 1);
      }
      const size_t count = below.positions.size() - begin;
      if (count < least || count >= kept.size()) {
        below.positions.resize(begin);
        continue;
      }
      below.candidates.push_back(node.candidates[later]);
      below.start.push_back(below.positions.size());
    }
    for (Id p : kept) mark_[p] = 0;
    if (!below.candidates.empty() && !node.keys.empty()) {
      below.keys.resize(kept.size());
      for (size_t q = 0; q < kept.size(); ++q) below.keys[q] = node.keys[kept[q]];
    }
  }

  // for_each_child when rows are words: the candidates are the attributes
  // some but not all objects hold, found ascending without a sort.
  template <class TakeChild>
  void for_each_child_of_words(const IdVector& extent, Id first, TakeChild& take, size_t least) {
    std::array<uint32_t, 64> count{};
    uint64_t candidates = word_candidates(extent, first, count);
    for (uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
      if (count[static_cast<size_t>(std::countr_zero(bits))] < least) candidates &= ~(bits & -bits);
    }
    if (candidates == 0) return;
    // Each candidate's bucket starts where the previous one's ends.
    std::array<uint32_t, 64> fill{};
    uint32_t total = 0;
    for (uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
      const auto a = static_cast<size_t>(std::countr_zero(bits));
      fill[a] = total;
      total += count[a];
    }
    IdVector buckets(total);
    for (Id x : extent) {
      for (uint64_t bits = masks_[x] & candidates; bits != 0; bits &= bits - 1) {
        buckets[fill[static_cast<size_t>(std::countr_zero(bits))]++] = x;
      }
    }
    // fill[a] is now the end of a's bucket.
    for (uint64_t bits = candidates; bits != 0; bits &= bits - 1) {
      const auto a = static_cast<size_t>(std::countr_zero(bits));
      const auto end = buckets.begin() + static_cast<std::ptrdiff_t>(fill[a]);
      take(static_cast<Id>(a), IdVector(end - static_cast<std::ptrdiff_t>(count[a]), end));
    }
  }

  // The candidates of for_each_child, ascending: the attributes j >= first
  // that some but not all objects of `extent` have, at least `least` of
  // them; count_[j] holds how many, and touched_ every attribute counted,
  // until clear_counts().
  IdVector count_candidates(const IdVector& extent, Id first, size_t least = 1) {
    touched_.clear();
    for (Id x : extent) {
      for (Id a : row_from(x, first)) {
        if (count_[a]++ == 0) touched_.push_back(a);
      }
    }
    IdVector candidates;
    for (Id a : touched_) {
      if (count_[a] < extent.size() && count_[a] >= least) candidates.push_back(a);
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates;
  }

  // The attributes j >= first of the object's row: found by a binary
  // search, since the row's attributes are sorted and the children's
  // passes read only those.
  std::span<const Id> row_from(Id object, Id first) const {
    const std::span<const Id> row = context_.row(object);
    if (first == 0) return row;
    return row.subspan(static_cast<size_t>(std::lower_bound(row.begin(), row.end(), first) - row.begin()));
  }

  // Idempotent, so that the destructor may call it again.
  void clear_counts() {
    for (Id a : touched_) {
      count_[a] = 0;
      slot_[a] = 0;
    }
    touched_.clear();
  }

  // count_candidates when rows are words: the candidates as a word, and
  // count[j] the objects of `extent` having j.
  uint64_t word_candidates(const IdVector& extent, Id first, std::array<uint32_t, 64>& count) const {
    const uint64_t allowed = first >= 64 ? 0 : ~uint64_t{0} << first;
    uint64_t seen = 0;
    uint64_t everywhere = allowed;
    for (Id x : extent) {
      const uint64_t row = masks_[x] & allowed;
      seen |= row;
      everywhere &= row;
      for (uint64_t bits = row; bits != 0; bits &= bits - 1) ++count[static_cast<size_t>(std::countr_zero(bits))];
    }
    return seen & ~everywhere;
  }

  // The fewest objects an extent needs for `reduce` to keep any, when the
  // caller states it (`size_t least_extent()`), 1 otherwise.
  size_t least_extent() const {
    if constexpr (requires { reduce_.least_extent(); }) {
      return reduce_.least_extent();
    } else {
      return 1;
    }
  }

  bool viable(const IdVector& extent, const IdVector& intent) {
    if constexpr (requires { reduce_.viable(extent, intent); }) {
      return reduce_.viable(extent, intent);
    } else {
      return true;
    }
  }

  // The attributes shared by every object of the non-empty `extent`;
  // stops early once only the `known` attributes are left (`known_mask`
  // when rows are words), since a child's closure always holds its
  // parent's intent plus the generating attribute.
  IdVector close_extent(const IdVector& extent, size_t known, uint64_t known_mask) const {
    if (!masks_.empty()) {
      uint64_t shared = ~uint64_t{0};
      for (size_t i = 0; i < extent.size(); ++i) {
        shared &= masks_[extent[i]];
        if (shared == known_mask) break;
      }
      IdVector ids;
      for (; shared != 0; shared &= shared - 1) ids.push_back(static_cast<Id>(std::countr_zero(shared)));
      return ids;
    }
    // From the shortest row, whose copy and lookups cost the least: the
    // rows of a few objects can be far longer than the others', and the
    // intersection is the same in any order. A row of `known` attributes
    // is the closure itself.
    size_t shortest = 0;
    for (size_t i = 0; i < extent.size(); ++i) {
      const Id x = extent[i];
      const Id y = extent[shortest];
      if (context_.row_start[x + 1] - context_.row_start[x] < context_.row_start[y + 1] - context_.row_start[y]) {
        shortest = i;
        if (context_.row_start[x + 1] - context_.row_start[x] <= known) break;
      }
    }
    std::span<const Id> first = context_.row(extent[shortest]);
    IdVector shared(first.begin(), first.end());
    for (size_t i = 0; i < extent.size() && shared.size() > known; ++i) {
      if (i != shortest) intersect_in_place(shared, context_.row(extent[i]));
    }
    return shared;
  }

  void descend(const IdVector& extent, const IdVector& intent, Id first) {
    ++nodes_;
    bool below = true;
    if constexpr (requires { reduce_.searches_below(extent, intent, first); }) {
      below = reduce_.searches_below(extent, intent, first);
    }
    visit_(extent, intent);
    if (!below) return;
    if constexpr (kKeyed) {
      if (masks_.empty()) {
        explore_keyed_children(extent, intent, first);
        return;
      }
    }
    // A child whose bucket is below what the reduction keeps is neither
    // visited nor searched below: it is left out before its bucket is made.
    for_each_child(
        extent, first, [&](Id j, IdVector&& bucket) { explore_child(intent, j, std::move(bucket)); }, least_extent());
  }

  const SparseContext& context_;
  Reduce& reduce_;
  Visit& visit_;
  uint64_t& nodes_;
  CandidateCounts own_counts_;
  CandidateCounts& counts_;
  std::vector<uint32_t>& count_;
  std::vector<Id>& slot_;
  IdVector touched_;
  // Position in a node's extent -> 1 + position in its child's, while
  // project() runs; 0 otherwise.
  IdVector mark_;
  std::vector<std::unique_ptr<KeyedNode>> keyed_levels_;  // see keyed_level(); each level stays in place
  std::vector<uint64_t> masks_;  // each object's row as a word, when that fits
};

template <class Reduce, class Visit>
inline void search_closed_sets(const SparseContext& context, Reduce& reduce, Visit& visit, uint64_t& nodes,
                               CandidateCounts* counts = nullptr) {
  ClosedSetSearch<Reduce, Visit> search(context, reduce, visit, nodes, counts);
  search.run();
}

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_CLOSED_SET_SEARCH_H_
