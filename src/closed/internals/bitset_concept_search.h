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
#include <utility>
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
  void reset(const SparseContext& context);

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
    inherit_all_canonical();
    descend(root, attribute_words_, 0, visit, nodes);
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
    inherit_all_canonical();
    cut_node(root, attribute_words_, 0, std::max<size_t>(cut_weight, 1), kCutDepth, take);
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
    const size_t at = attribute_words_;
    std::copy(piece.extent.begin(), piece.extent.end(), extents_.begin() + static_cast<std::ptrdiff_t>(node.first));
    std::copy(piece.intent.begin(), piece.intent.end(), intents_.begin() + static_cast<std::ptrdiff_t>(at));
    if (piece.fates.empty()) {
      visit_node(node, at, visit, nodes);
      return;
    }
    // The node's parent is the empty intent: every failure whose attribute
    // the node holds is tested again, as below any parent.
    std::fill(canonical_.begin(), canonical_.begin() + static_cast<std::ptrdiff_t>(at), 0);
    for (size_t j = piece.first; j < attributes_; ++j) {
      const Id fate = piece.fates[j - piece.first];
      if (fate == kCanonical) {
        canonical_[j / 64] |= uint64_t{1} << (j % 64);
      } else if (fate != kDead) {
        link(static_cast<Id>(j), fate);
      }
    }
    descend(node, at, piece.first, visit, nodes);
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
             Level& root);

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

  // Every candidate of the root inherits the canonical fate.
  void inherit_all_canonical() {
    for (size_t a = 0; a < attributes_; ++a) canonical_[a / 64] |= uint64_t{1} << (a % 64);
  }

  // Decides the fate of every candidate of the node (extent, intent_at,
  // first) that may differ from what it inherited (see below), keeping
  // the old fates in trail_, and sets the node's canonical candidates at
  // canonical_[intent_at]; returns whether there is one.
  //
  // What rules out candidate j at a node rules it out below (as in Fast
  // Close-by-One): a child's extent is inside its parent's, so attribute
  // k below j that held j's child extent still does, as long as k stays
  // outside the intent; and a dead candidate (too few objects, vetoed, no
  // object) stays dead. So only the candidates canonical at the parent,
  // and those that failed by an attribute the node's intent adds, are
  // tested: the failures are kept in one list for each attribute that made
  // them fail, and the lists of the added attributes are all that is read.
  bool decide_children(const Level& extent, size_t intent_at, size_t first, const Level& child_room) {
    const size_t words = attribute_words_;
    const size_t child_intent_at = intent_at + words;
    if (intents_.size() < child_intent_at + words) intents_.resize(child_intent_at + words);
    if (canonical_.size() < child_intent_at + words) canonical_.resize(child_intent_at + words);
    if (tested_.size() < words) tested_.resize(words);
    const uint64_t* intent = intents_.data() + intent_at;
    const uint64_t* parent_intent = intent - words;
    uint64_t* tested = tested_.data();
    std::copy(canonical_.begin() + static_cast<std::ptrdiff_t>(intent_at - words),
              canonical_.begin() + static_cast<std::ptrdiff_t>(intent_at), tested);
    for (size_t w = 0; w < words; ++w) {
      for (uint64_t added = intent[w] & ~parent_intent[w]; added != 0; added &= added - 1) {
        const Id k = static_cast<Id>(w * 64 + static_cast<size_t>(std::countr_zero(added)));
        for (Id j = first_failing_[k]; j != kNone; j = next_failing_[j]) tested[j / 64] |= uint64_t{1} << (j % 64);
      }
    }
    // Only the attributes of some object of the extent have a child: the
    // others are dead here and below.
    if (by_rows_) row_union(extent, intent_at, first);
    uint64_t* canonical = canonical_.data() + intent_at;
    bool any = false;
    for (size_t w = 0; w < words; ++w) {
      uint64_t bits = tested[w] & ~intent[w];
      if (by_rows_) bits &= seen_[intent_at + w];
      if (w < first / 64) bits = 0;
      if (w == first / 64) bits &= ~uint64_t{0} << (first % 64);
      canonical[w] = 0;
      for (; bits != 0; bits &= bits - 1) {
        const size_t j = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        const Level child = child_of(extent, child_room, j);
        Id fate = kDead;
        if (child.count != 0 && (min_objects_ <= 1 || count(child) >= min_objects_) &&
            (object_masks_ == nullptr || !vetoed(child))) {
          fate = by_rows_ ? smaller_in_row_closure(intent_at, child, j) : smaller_in_closure(intent_at, child, j);
        }
        if (fate == kCanonical) {
          canonical[w] |= uint64_t{1} << (j % 64);
          any = true;
        }
        set_fate(static_cast<Id>(j), fate);
      }
    }
    return any;
  }

  // Adds j to the failures of attribute k.
  void link(Id j, Id k) {
    fates_[j] = k;
    previous_failing_[j] = kNone;
    next_failing_[j] = first_failing_[k];
    if (first_failing_[k] != kNone) previous_failing_[first_failing_[k]] = j;
    first_failing_[k] = j;
  }

  // Takes j out of the failures of its attribute, if it is one.
  void unlink(Id j) {
    const Id k = fates_[j];
    if (k == kCanonical || k == kDead) return;
    if (previous_failing_[j] == kNone) {
      first_failing_[k] = next_failing_[j];
    } else {
      next_failing_[previous_failing_[j]] = next_failing_[j];
    }
    if (next_failing_[j] != kNone) previous_failing_[next_failing_[j]] = previous_failing_[j];
  }

  // Gives j the fate `fate`, the old one kept in trail_.
  void set_fate(Id j, Id fate) {
    trail_.push_back({j, fates_[j]});
    replace_fate(j, fate);
  }

  // Gives j the fate `fate`, moving it between the lists of failures;
  // nothing is kept.
  void replace_fate(Id j, Id fate) {
    unlink(j);
    fates_[j] = fate;
    if (fate != kCanonical && fate != kDead) link(j, fate);
  }

  // Gives back the fates changed since trail_ held `mark` entries.
  void undo_fates(size_t mark) {
    while (trail_.size() > mark) {
      replace_fate(trail_.back().first, trail_.back().second);
      trail_.pop_back();
    }
  }

  // Decides the candidates of the node (extent, intent_at, first), then
  // calls `child(child_extent, child_intent_at, j)` for each canonical
  // child that passes test_, in order of j; the child's extent and intent
  // stay valid during the call, and the fates its candidates inherit are
  // the node's.
  template <class Child>
  void for_each_child(const Level& extent, size_t intent_at, size_t first, Child&& child) {
    const Level child_room = take_level();
    const size_t child_intent_at = intent_at + attribute_words_;
    const size_t mark = trail_.size();
    if (decide_children(extent, intent_at, first, child_room)) {
      for (size_t w = first / 64; w < attribute_words_; ++w) {
        for (uint64_t bits = canonical_[intent_at + w]; bits != 0; bits &= bits - 1) {
          const size_t j = w * 64 + static_cast<size_t>(std::countr_zero(bits));
          const Level next = child_of(extent, child_room, j);
          close_child(intent_at, next, child_intent_at, j);
          if (test_ != nullptr && !passes_test(next, child_intent_at)) continue;
          child(next, child_intent_at, j);
        }
      }
    }
    undo_fates(mark);
    words_in_use_ -= words_;
  }

  template <class Visit>
  void descend(Level extent, size_t intent_at, size_t first, Visit& visit, uint64_t& nodes) {
    visit_node(extent, intent_at, visit, nodes);
    for_each_child(extent, intent_at, first, [&](const Level& child, size_t child_intent_at, size_t j) {
      descend(child, child_intent_at, j + 1, visit, nodes);
    });
  }

  // As descend, but hands the node alone and its children's subtrees to
  // `take` as pieces, cutting the heavy children again while `depth` and
  // the pieces left allow.
  template <class Take>
  void cut_node(Level extent, size_t intent_at, size_t first, size_t cut_weight, int depth, Take& take) {
    offer(extent, intent_at, first, false, take);
    for_each_child(extent, intent_at, first, [&](const Level& child, size_t child_intent_at, size_t j) {
      if (depth > 1 && pieces_left_ > 0 && count(child) * (attributes_ - j - 1) >= cut_weight) {
        cut_node(child, child_intent_at, j + 1, cut_weight, depth - 1, take);
      } else {
        offer(child, child_intent_at, j + 1, true, take);
      }
    });
  }

  // Hands the next piece of the cut to `take`, if it wants it (see cut()).
  template <class Take>
  void offer(const Level& extent, size_t intent_at, size_t first, bool subtree, Take& take) {
    if constexpr (requires { take.wants_next(); }) {
      if (!take.wants_next()) {
        if (pieces_left_ > 0) --pieces_left_;
        return;
      }
    }
    take(make_piece(extent, intent_at, first, subtree));
  }

  // The node (extent, intent_at) as a piece: alone, or with its subtree
  // when `subtree`, its candidates from `first` inheriting the fates that
  // its parent decided.
  Piece make_piece(const Level& extent, size_t intent_at, size_t first, bool subtree) {
    if (pieces_left_ > 0) --pieces_left_;
    Piece piece;
    piece.extent.assign(extents_.begin() + static_cast<std::ptrdiff_t>(extent.first),
                        extents_.begin() + static_cast<std::ptrdiff_t>(extent.first + extent.count));
    piece.intent.assign(intents_.begin() + static_cast<std::ptrdiff_t>(intent_at),
                        intents_.begin() + static_cast<std::ptrdiff_t>(intent_at + attribute_words_));
    piece.first = first;
    piece.weight = count(extent);
    if (subtree) {
      // What the parent did not find canonical failed by an attribute, or
      // is dead.
      const uint64_t* canonical = canonical_.data() + intent_at - attribute_words_;
      piece.fates.reserve(attributes_ - first);
      for (size_t j = first; j < attributes_; ++j) {
        const Id fate = fates_[j];
        if ((canonical[j / 64] >> (j % 64)) & 1) {
          piece.fates.push_back(kCanonical);
        } else {
          piece.fates.push_back(fate == kCanonical ? kDead : fate);
        }
      }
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
  static constexpr Id kNone = ~Id{0};  // the end of a list of failures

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
  // Beside each intent, the candidates its node found canonical (slot 0:
  // those of the root's parent, or of a piece's).
  std::vector<uint64_t> canonical_;
  std::vector<uint64_t> tested_;  // the candidates of the node being decided
  // Each candidate's fate at the node searched: the attribute that made it
  // fail (then it is in that attribute's list of failures), kCanonical or
  // kDead; trail_ holds the fates the nodes on the way replaced, to be
  // given back as the search climbs.
  std::vector<Id> fates_;
  IdVector first_failing_;  // by attribute: its first failure, kNone for none
  IdVector next_failing_;   // by failure: the next of its attribute's list
  IdVector previous_failing_;
  std::vector<std::pair<Id, Id>> trail_;
  IdVector extent_ids_;
  IdVector intent_ids_;
  size_t pieces_left_ = 0;  // of cut()
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_BITSET_CONCEPT_SEARCH_H_
