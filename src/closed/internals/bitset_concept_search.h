#ifndef QUADMINE_CLOSED_INTERNALS_BITSET_CONCEPT_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_BITSET_CONCEPT_SEARCH_H_

// Close-by-One over a binary context held as bitset columns: step 3 of the
// exact mode for every unit whose columns fit in a few megabytes. It meets
// the same concepts in the same order as ClosedSetSearch with a
// minimum-size reduction, several times faster: extents are kept as their
// non-zero words only, so intersecting, counting and the subset tests of
// the closure cost one operation per 64 objects at most, stop at the first
// word that differs, and nothing is allocated per node.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// A caller's test of a subtree of a concept search before it is searched.
class SubtreeTest {
 public:
  virtual ~SubtreeTest() = default;
  // False when no concept of the subtree of the node (objects `extent`,
  // ascending, and an intent of `intent_size` attributes) is wanted: the
  // subtree is then left, so the test must only tighten down the tree.
  virtual bool viable(std::span<const Id> extent, size_t intent_size) = 0;
};

class BitsetConceptSearch {
 public:
  // Contexts whose columns would take more words than this are better
  // served by the sparse search.
  static constexpr size_t kMaxColumnWords = size_t{1} << 20;

  // Pieces enough to spread one unit over the threads of a machine: more
  // only cost the cut.
  static constexpr size_t kMostPieces = size_t{1} << 12;

  // A word of an extent that holds objects: the objects 64 * index + i for
  // each bit i set.
  struct Word {
    Id index;
    uint64_t bits;
  };

  // Whether a context of this shape fits.
  static bool fits(size_t objects, size_t attributes) {
    return attributes * ((objects + 63) / 64) <= kMaxColumnWords;
  }

  // Holds `context` (whose shape fits) as columns. Throws only
  // std::bad_alloc.
  void reset(const SparseContext& context) {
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

  // Visits every concept (extent, intent) of the context whose extent has at
  // least `min_objects` objects, each once, as `visit(extent, intent)` with
  // both ascending, parent before children, children by ascending
  // generating attribute. Adds the concepts visited to `nodes`.
  //
  // With `object_masks` (one word per object) and `forbidden`, a subtree is
  // not searched when some bit of `forbidden` is set in the masks of every
  // object of its extent: the caller knows that then none of its concepts
  // is wanted, since its extent only shrinks below. The root is searched
  // whatever the masks. With `test`, a node it finds not viable is
  // neither visited nor searched below, the root included.
  template <class Visit>
  void run(size_t min_objects, Visit& visit, uint64_t& nodes, const std::vector<uint64_t>* object_masks = nullptr,
           uint64_t forbidden = 0, SubtreeTest* test = nullptr) {
    Level root;
    if (!start(min_objects, object_masks, forbidden, test, root)) return;
    descend(root, 0, 0, 0, visit, nodes);
  }

  // A part of the search of run() that can be run apart (run_piece), on
  // another searcher holding the same context: a node visited alone, or
  // the whole subtree of a node, with what its candidates inherited.
  struct Piece {
    std::vector<Word> extent;
    std::vector<uint64_t> intent;  // one bit per attribute
    size_t first = 0;              // the node's first candidate
    std::vector<Id> fates;         // inherited fates of candidates first..; empty for a node alone
    size_t weight = 0;             // objects times candidates: a rough size of the work
  };

  // Cuts the search that run() with these arguments would make into
  // pieces, handed to `take(Piece&&)` in search order: run_piece over
  // them in that order visits what run() visits, in the same order. A
  // node whose objects times candidates reach `cut_weight` is cut into
  // itself alone and its children's subtrees, cut again in turn, down to
  // a few levels; once `most_pieces` pieces are cut (made, or skipped as
  // unwanted, see below), no node is cut further (the children of the
  // nodes being cut still come as pieces of their own, so there may be a
  // few times more). The cut depends on the context and the arguments
  // alone. When `take` also has `bool wants_next()`, that is asked before
  // each piece, in order, and a piece it does not want is not made (as
  // when each of several processes keeps a share of the pieces). Throws
  // only std::bad_alloc and what `take` throws.
  template <class Take>
  void cut(size_t min_objects, size_t cut_weight, size_t most_pieces, Take& take,
           const std::vector<uint64_t>* object_masks = nullptr, uint64_t forbidden = 0, SubtreeTest* test = nullptr) {
    Level root;
    if (!start(min_objects, object_masks, forbidden, test, root)) return;
    pieces_left_ = most_pieces;
    cut_node(root, 0, 0, 0, std::max<size_t>(cut_weight, 1), kCutDepth, take);
  }

  // Visits the nodes of `piece`, cut by cut() with the same arguments from
  // the context this searcher holds, as run() would.
  template <class Visit>
  void run_piece(const Piece& piece, size_t min_objects, Visit& visit, uint64_t& nodes,
                 const std::vector<uint64_t>* object_masks = nullptr, uint64_t forbidden = 0,
                 SubtreeTest* test = nullptr) {
    Level root;
    if (!start(min_objects, object_masks, forbidden, test, root)) return;
    Level node{root.first, piece.extent.size()};
    std::copy(piece.extent.begin(), piece.extent.end(), extents_.begin() + static_cast<std::ptrdiff_t>(node.first));
    std::copy(piece.intent.begin(), piece.intent.end(), intents_.begin());
    if (piece.fates.empty()) {
      visit_node(node, 0, visit, nodes);
      return;
    }
    std::copy(piece.fates.begin(), piece.fates.end(), fails_.begin() + static_cast<std::ptrdiff_t>(piece.first));
    descend(node, 0, piece.first, 0, visit, nodes);
  }

 private:
  // An extent: its non-zero words, ascending, at extents_[first, first + count).
  struct Level {
    size_t first;
    size_t count;
  };

  // Cuts below a few levels gain little: the subtrees there are small.
  static constexpr int kCutDepth = 8;

  // A context with fewer pairs than 1/kSparseShare of its cells closes
  // by rows (see reset).
  static constexpr size_t kSparseShare = 8;

  // Sets up a search; false when there is nothing to search. `root` gets
  // the extent of every object and intents_ its closure.
  bool start(size_t min_objects, const std::vector<uint64_t>* object_masks, uint64_t forbidden, SubtreeTest* test,
             Level& root) {
    if (objects_ == 0 || objects_ < min_objects) return false;
    min_objects_ = std::max<size_t>(min_objects, 1);
    object_masks_ = forbidden != 0 ? object_masks : nullptr;
    forbidden_ = forbidden;
    words_in_use_ = 0;
    intents_.assign(attribute_words_, 0);
    root = take_level();
    for (size_t w = 0; w < words_; ++w) {
      const size_t left = objects_ - w * 64;
      extents_[root.first + root.count++] = {static_cast<Id>(w), left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1};
    }
    for (size_t a = 0; a < attributes_; ++a) {
      if (subset_of_column(root, a)) intents_[a / 64] |= uint64_t{1} << (a % 64);
    }
    test_ = test;
    if (test_ != nullptr && !passes_test(root, 0)) return false;
    fails_.assign(attributes_, kCanonical);
    return true;
  }

  // Room for one more extent on top of the stack of levels.
  Level take_level() {
    const Level level{words_in_use_, 0};
    words_in_use_ += words_;
    if (extents_.size() < words_in_use_) extents_.resize(words_in_use_);
    return level;
  }

  bool subset_of_column(const Level& set, size_t a) const {
    const uint64_t* column = columns_.data() + a * words_;
    for (size_t i = set.first; i < set.first + set.count; ++i) {
      if ((extents_[i].bits & ~column[extents_[i].index]) != 0) return false;
    }
    return true;
  }

  template <class Visit>
  void visit_node(const Level& extent, size_t intent_at, Visit& visit, uint64_t& nodes) {
    ++nodes;
    extent_ids_.clear();
    intent_ids_.clear();
    for (size_t i = extent.first; i < extent.first + extent.count; ++i) {
      for (uint64_t bits = extents_[i].bits; bits != 0; bits &= bits - 1) {
        extent_ids_.push_back(static_cast<Id>(extents_[i].index * 64 + static_cast<Id>(std::countr_zero(bits))));
      }
    }
    for (size_t w = 0; w < attribute_words_; ++w) {
      for (uint64_t bits = intents_[intent_at + w]; bits != 0; bits &= bits - 1) {
        intent_ids_.push_back(static_cast<Id>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
      }
    }
    visit(extent_ids_, intent_ids_);
  }

  // Makes room for the children of the node (extent, intent_at, first,
  // fails_at) and decides every candidate's fate there, at fails_at +
  // attributes_; returns whether some child is canonical.
  bool decide_children(const Level& extent, size_t intent_at, size_t first, size_t fails_at, const Level& child_room) {
    const size_t child_intent_at = intent_at + attribute_words_;
    if (intents_.size() < child_intent_at + attribute_words_) intents_.resize(child_intent_at + attribute_words_);
    const size_t child_fails_at = fails_at + attributes_;
    if (fails_.size() < child_fails_at + attributes_) fails_.resize(child_fails_at + attributes_);
    // First every candidate's fate, so that the children inherit it (as in
    // Fast Close-by-One): a child's extent is inside this one, so what
    // rules out attribute j here rules it out below, as long as the
    // attribute that made j fail the canonicity test stays outside the
    // intent.
    bool any = false;
    if (by_rows_) {
      // Only the attributes of some object of the extent have a child:
      // the others are dead.
      row_union(extent, intent_at, first);
      std::fill(fails_.begin() + static_cast<std::ptrdiff_t>(child_fails_at + first),
                fails_.begin() + static_cast<std::ptrdiff_t>(child_fails_at + attributes_), kDead);
    }
    for_each_candidate(intent_at, first, [&](size_t j) {
      const Id inherited = fails_[fails_at + j];
      Id fate = kCanonical;
      if (inherited == kDead || (inherited != kCanonical && !in_intent(intent_at, inherited))) {
        fate = inherited;
      } else {
        const Level child = child_of(extent, child_room, j);
        if (child.count == 0 || (min_objects_ > 1 && count(child) < min_objects_) ||
            (object_masks_ != nullptr && vetoed(child))) {
          fate = kDead;
        } else {
          fate = by_rows_ ? smaller_in_row_closure(intent_at, child, j) : smaller_in_closure(intent_at, child, j);
          any = any || fate == kCanonical;
        }
      }
      fails_[child_fails_at + j] = fate;
    });
    return any;
  }

  // Decides the candidates of the node (extent, intent_at, first,
  // fails_at), then calls `child(child_extent, child_intent_at, j,
  // child_fails_at)` for each canonical child that passes test_, in order
  // of j; the child's extent and intent stay valid during the call.
  template <class Child>
  void for_each_child(const Level& extent, size_t intent_at, size_t first, size_t fails_at, Child&& child) {
    const Level child_room = take_level();
    const size_t child_intent_at = intent_at + attribute_words_;
    const size_t child_fails_at = fails_at + attributes_;
    const bool any = decide_children(extent, intent_at, first, fails_at, child_room);
    if (any) {
      for_each_candidate(intent_at, first, [&](size_t j) {
        if (fails_[child_fails_at + j] != kCanonical) return;
        const Level next = child_of(extent, child_room, j);
        close_child(intent_at, next, child_intent_at, j);
        if (test_ != nullptr && !passes_test(next, child_intent_at)) return;
        child(next, child_intent_at, j, child_fails_at);
      });
    }
    words_in_use_ -= words_;
  }

  template <class Visit>
  void descend(Level extent, size_t intent_at, size_t first, size_t fails_at, Visit& visit, uint64_t& nodes) {
    visit_node(extent, intent_at, visit, nodes);
    for_each_child(extent, intent_at, first, fails_at,
                   [&](const Level& child, size_t child_intent_at, size_t j, size_t child_fails_at) {
                     descend(child, child_intent_at, j + 1, child_fails_at, visit, nodes);
                   });
  }

  // As descend, but hands the node alone and its children's subtrees to
  // `take` as pieces, cutting the heavy children again while `depth` and
  // the pieces left allow.
  template <class Take>
  void cut_node(Level extent, size_t intent_at, size_t first, size_t fails_at, size_t cut_weight, int depth,
                Take& take) {
    offer(extent, intent_at, first, fails_at, false, take);
    for_each_child(extent, intent_at, first, fails_at,
                   [&](const Level& child, size_t child_intent_at, size_t j, size_t child_fails_at) {
                     if (depth > 1 && pieces_left_ > 0 && count(child) * (attributes_ - j - 1) >= cut_weight) {
                       cut_node(child, child_intent_at, j + 1, child_fails_at, cut_weight, depth - 1, take);
                     } else {
                       offer(child, child_intent_at, j + 1, child_fails_at, true, take);
                     }
                   });
  }

  // Hands the next piece of the cut to `take`, if it wants it (see cut()).
  template <class Take>
  void offer(const Level& extent, size_t intent_at, size_t first, size_t fails_at, bool subtree, Take& take) {
    if constexpr (requires { take.wants_next(); }) {
      if (!take.wants_next()) {
        if (pieces_left_ > 0) --pieces_left_;
        return;
      }
    }
    take(make_piece(extent, intent_at, first, fails_at, subtree));
  }

  // The node (extent, intent_at) as a piece: alone, or with its subtree
  // when `subtree`, its candidates from `first` inheriting the fates at
  // fails_at.
  Piece make_piece(const Level& extent, size_t intent_at, size_t first, size_t fails_at, bool subtree) {
    if (pieces_left_ > 0) --pieces_left_;
    Piece piece;
    piece.extent.assign(extents_.begin() + static_cast<std::ptrdiff_t>(extent.first),
                        extents_.begin() + static_cast<std::ptrdiff_t>(extent.first + extent.count));
    piece.intent.assign(intents_.begin() + static_cast<std::ptrdiff_t>(intent_at),
                        intents_.begin() + static_cast<std::ptrdiff_t>(intent_at + attribute_words_));
    piece.first = first;
    piece.weight = count(extent);
    if (subtree) {
      piece.fates.assign(fails_.begin() + static_cast<std::ptrdiff_t>(fails_at + first),
                         fails_.begin() + static_cast<std::ptrdiff_t>(fails_at + attributes_));
      piece.weight *= attributes_ - first + 1;
    }
    return piece;
  }

  bool in_intent(size_t intent_at, size_t a) const { return (intents_[intent_at + a / 64] >> (a % 64)) & 1; }

  // The extent of `extent` and attribute j's column, written at `room`.
  Level child_of(const Level& extent, const Level& room, size_t j) {
    const uint64_t* column = columns_.data() + j * words_;
    Level child = room;
    for (size_t i = extent.first; i < extent.first + extent.count; ++i) {
      const uint64_t bits = extents_[i].bits & column[extents_[i].index];
      if (bits != 0) extents_[child.first + child.count++] = {extents_[i].index, bits};
    }
    return child;
  }

  size_t count(const Level& set) const {
    size_t n = 0;
    for (size_t i = set.first; i < set.first + set.count; ++i) n += static_cast<size_t>(std::popcount(extents_[i].bits));
    return n;
  }

  // What test_ says of the node of extent `set` and the intent at `intent_at`.
  bool passes_test(const Level& set, size_t intent_at) {
    test_ids_.clear();
    for (size_t i = set.first; i < set.first + set.count; ++i) {
      for (uint64_t bits = extents_[i].bits; bits != 0; bits &= bits - 1) {
        test_ids_.push_back(static_cast<Id>(extents_[i].index * 64 + static_cast<Id>(std::countr_zero(bits))));
      }
    }
    size_t intent_size = 0;
    for (size_t w = 0; w < attribute_words_; ++w) intent_size += static_cast<size_t>(std::popcount(intents_[intent_at + w]));
    return test_->viable(test_ids_, intent_size);
  }

  // Whether some forbidden bit is in the masks of every object of `set`.
  bool vetoed(const Level& set) const {
    uint64_t shared = forbidden_;
    for (size_t i = set.first; i < set.first + set.count; ++i) {
      for (uint64_t bits = extents_[i].bits; bits != 0; bits &= bits - 1) {
        shared &= (*object_masks_)[extents_[i].index * 64 + static_cast<size_t>(std::countr_zero(bits))];
        if (shared == 0) return false;
      }
    }
    return true;
  }

  // The least attribute below j outside the intent at `intent_at` whose
  // column holds `child`, the extent generated by j: the child is not
  // canonical then; kCanonical when there is none.
  Id smaller_in_closure(size_t intent_at, const Level& child, size_t j) const {
    for (size_t w = 0; w * 64 < j; ++w) {
      uint64_t bits = ~intents_[intent_at + w];
      if (j < (w + 1) * 64) bits &= (uint64_t{1} << (j % 64)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        const size_t a = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        if (subset_of_column(child, a)) return static_cast<Id>(a);
      }
    }
    return kCanonical;
  }

  // Calls `take(j)` for each attribute j >= first outside the intent at
  // `intent_at`, ascending; by rows, only for those that some object of
  // the node's extent has (see row_union).
  template <class Take>
  void for_each_candidate(size_t intent_at, size_t first, Take&& take) const {
    if (!by_rows_) {
      for (size_t j = first; j < attributes_; ++j) {
        if (!in_intent(intent_at, j)) take(j);
      }
      return;
    }
    for (size_t w = first / 64; w < attribute_words_; ++w) {
      uint64_t bits = seen_[intent_at + w] & ~intents_[intent_at + w];
      if (w == first / 64) bits &= ~uint64_t{0} << (first % 64);
      for (; bits != 0; bits &= bits - 1) take(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
    }
  }

  // The attributes in some row of the objects of `extent`, the node whose
  // intent is at `intent_at`, into seen_ at the same place.
  void row_union(const Level& extent, size_t intent_at, size_t first) {
    if (seen_.size() < intents_.size()) seen_.resize(intents_.size());
    uint64_t* seen = seen_.data() + intent_at;
    // A large extent's rows cost more to join than the children they
    // would spare (each a pass over the extent's words): then every
    // attribute is a candidate.
    if (count(extent) * attribute_words_ > (attributes_ - first) * extent.count) {
      std::fill(seen, seen + attribute_words_, ~uint64_t{0});
      if (attributes_ % 64 != 0) seen[attribute_words_ - 1] = (uint64_t{1} << (attributes_ % 64)) - 1;
      return;
    }
    std::fill(seen, seen + attribute_words_, 0);
    for_each_object(extent, [&](size_t x) {
      const uint64_t* row = rows_.data() + x * attribute_words_;
      for (size_t w = 0; w < attribute_words_; ++w) seen[w] |= row[w];
    });
  }

  // Calls `take(x)` for each object x of `set`, ascending.
  template <class Take>
  void for_each_object(const Level& set, Take&& take) const {
    for (size_t i = set.first; i < set.first + set.count; ++i) {
      for (uint64_t bits = extents_[i].bits; bits != 0; bits &= bits - 1) {
        take(extents_[i].index * size_t{64} + static_cast<size_t>(std::countr_zero(bits)));
      }
    }
  }

  // As smaller_in_closure, by the rows of the objects of `child`: the
  // attributes below j outside the intent that they all have, narrowed
  // object by object until none is left.
  Id smaller_in_row_closure(size_t intent_at, const Level& child, size_t j) {
    const size_t below_words = (j + 63) / 64;
    uint64_t* left = row_scratch_.data();
    for (size_t w = 0; w < below_words; ++w) {
      left[w] = ~intents_[intent_at + w];
      if (j < (w + 1) * 64) left[w] &= (uint64_t{1} << (j % 64)) - 1;
    }
    for (size_t i = child.first; i < child.first + child.count; ++i) {
      for (uint64_t bits = extents_[i].bits; bits != 0; bits &= bits - 1) {
        const uint64_t* row =
            rows_.data() + (extents_[i].index * size_t{64} + static_cast<size_t>(std::countr_zero(bits))) * attribute_words_;
        uint64_t any = 0;
        for (size_t w = 0; w < below_words; ++w) any |= left[w] &= row[w];
        if (any == 0) return kCanonical;
      }
    }
    for (size_t w = 0; w < below_words; ++w) {
      if (left[w] != 0) return static_cast<Id>(w * 64 + static_cast<size_t>(std::countr_zero(left[w])));
    }
    return kCanonical;
  }

  // The closure of the canonical child extent `child` generated by `j`
  // into the intent at `child_intent_at`.
  void close_child(size_t intent_at, const Level& child, size_t child_intent_at, size_t j) {
    if (by_rows_) {
      // The attributes every object of the child has: the parent's intent,
      // j and those that its objects add.
      uint64_t* closure = intents_.data() + child_intent_at;
      std::fill(closure, closure + attribute_words_, ~uint64_t{0});
      for_each_object(child, [&](size_t x) {
        const uint64_t* row = rows_.data() + x * attribute_words_;
        for (size_t w = 0; w < attribute_words_; ++w) closure[w] &= row[w];
      });
      return;
    }
    for (size_t w = 0; w < attribute_words_; ++w) intents_[child_intent_at + w] = intents_[intent_at + w];
    intents_[child_intent_at + j / 64] |= uint64_t{1} << (j % 64);
    for (size_t w = j / 64; w < attribute_words_; ++w) {
      uint64_t bits = ~intents_[child_intent_at + w];
      for (; bits != 0; bits &= bits - 1) {
        const size_t a = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        if (a >= attributes_) return;
        if (a < j) continue;
        if (subset_of_column(child, a)) intents_[child_intent_at + w] |= uint64_t{1} << (a % 64);
      }
    }
  }

  // The fate of a candidate attribute at a node, kept for the children:
  // the attribute that made it fail the canonicity test, or one of these.
  static constexpr Id kCanonical = ~Id{0};
  static constexpr Id kDead = ~Id{0} - 1;  // too few objects, or vetoed

  size_t objects_ = 0;
  size_t attributes_ = 0;
  size_t words_ = 0;
  size_t attribute_words_ = 0;
  size_t min_objects_ = 1;
  const std::vector<uint64_t>* object_masks_ = nullptr;
  uint64_t forbidden_ = 0;
  SubtreeTest* test_ = nullptr;
  IdVector test_ids_;
  std::vector<uint64_t> columns_;  // attribute a: words [a * words_, (a + 1) * words_)
  bool by_rows_ = false;           // closures by rows (see reset)
  std::vector<uint64_t> rows_;     // when by_rows_, object x: words [x * attribute_words_, ...)
  std::vector<uint64_t> row_scratch_;  // a closure's candidates
  std::vector<uint64_t> seen_;  // by rows, beside each intent: the attributes of its extent's rows
  std::vector<Word> extents_;      // a stack of extents, words_ words of room each
  size_t words_in_use_ = 0;
  std::vector<uint64_t> intents_;  // a stack of intents, attribute_words_ each
  std::vector<Id> fails_;          // a stack of candidates' fates, attributes_ each
  IdVector extent_ids_;
  IdVector intent_ids_;
  size_t pieces_left_ = 0;  // of cut()
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_BITSET_CONCEPT_SEARCH_H_
