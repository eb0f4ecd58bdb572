#ifndef QUADMINE_CLOSED_INTERNALS_OUTER_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_OUTER_SEARCH_H_

// Step 1 of the exact mode (see closed_miner.h), cut into pieces that can
// be mined apart, each outer set met handed to the inner search at once.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/closed_set_search.h"
#include "closed/internals/concept_bounds.h"
#include "closed/internals/inner_search.h"
#include "closed/internals/part_relation.h"
#include "closed/internals/peeler.h"
#include "closed/internals/record_buffer.h"
#include "closed/internals/relation.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// One piece of step 1: a node visited alone, or the subtree of a child of
// a node, given by the parent's intent, the generating attribute and the
// child's unreduced extent. Pieces are numbered from 0 in search order, and
// the outer sets of piece p are numbered p, p + 1, ... in search order
// within it: numbers that depend on the search alone, whichever thread runs
// the piece.
struct Piece {
  std::shared_ptr<const IdVector> parent_intent;  // null for a node alone
  Id attribute = 0;
  IdVector extent;  // a node's extent, or a child's unreduced extent
  IdVector intent;  // a node's intent
  // A guess at the piece's work, for dividing it among threads (see
  // subtree_weight): its extent, doubled for each attribute its subtree
  // may still add.
  uint64_t weight = 0;
};

// The weight of a subtree whose unreduced extent holds `extent` objects
// and whose search may still add any of `later` attributes: Close-by-One
// below it may meet a node for each subset of them, so the weight doubles
// with each, up to 2^16 (past that, the extent alone tells subtrees apart,
// as on sparse relations). On a dense relation, where extents hardly
// shrink down the tree, the number of attributes left is what tells a
// large subtree from a small one.
inline uint64_t subtree_weight(size_t extent, size_t later) {
  return static_cast<uint64_t>(extent) << std::min<size_t>(later, 16);
}

// Steps 1 to 4 on one thread, piece by piece; every outer set met is mined
// at once and its records go to the piece's output.
class PieceMiner {
 public:
  // `area_floor` as for SearchBounds.
  PieceMiner(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor)
      : relation_(relation),
        bounds_(relation, options.constraints, area_floor),
        bcd_counters_{DistinctCounter(relation.original[1].size()), DistinctCounter(relation.original[2].size()),
                      DistinctCounter(relation.original[3].size())},
        min_bcd_(saturating_product(saturating_product(static_cast<uint64_t>(relation.minimum[1]),
                                                       static_cast<uint64_t>(relation.minimum[2])),
                                    static_cast<uint64_t>(relation.minimum[3]))),
        triple_peeler_({relation.original[1].size(), relation.original[2].size(), relation.original[3].size()},
                       {saturating_product(static_cast<uint64_t>(relation.minimum[2]),
                                           static_cast<uint64_t>(relation.minimum[3])),
                        saturating_product(static_cast<uint64_t>(relation.minimum[1]),
                                           static_cast<uint64_t>(relation.minimum[3])),
                        saturating_product(static_cast<uint64_t>(relation.minimum[1]),
                                           static_cast<uint64_t>(relation.minimum[2]))}),
        shard_(static_cast<uint64_t>(options.shard_index - 1)),
        shards_(static_cast<uint64_t>(options.shard_count)),
        large_outer_triples_(options.large_outer_triples),
        barren_screen_share_(options.barren_screen_share),
        stop_(options.stop),
        inner_(relation, options, bounds_),
        reduce_{this},
        visit_{this},
        search_(relation.a_sets, reduce_, visit_, stats_.outer_nodes) {}

  // Cuts step 1 into pieces, in search order, none when nothing survives
  // the reduction. A subtree whose weight (see subtree_weight) is above a
  // share of the root's is cut further, at its node, so that no piece
  // holds much of the work; the cut depends on the relation alone, never
  // on the threads.
  std::vector<Piece> split() {
    std::vector<Piece> pieces;
    IdVector extent;
    IdVector intent;
    if (!search_.root(extent, intent)) return pieces;
    add_node(pieces, std::move(extent), std::move(intent), 0, true);
    return pieces;
  }

  // split() for a projected part (part_relation.h): its share of the root's
  // pieces, cut alike. Its children's unreduced extents are the triples
  // holding them, all in the relation, and the root's own node is a piece
  // when the part mines it.
  std::vector<Piece> split_part(const SearchPart& part) {
    std::vector<Piece> pieces;
    const Id triples = relation_.a_sets.num_objects();
    std::vector<IdVector> buckets(part.children.size());
    std::vector<Id> slot(relation_.original[0].size(), 0);
    for (size_t k = 0; k < part.children.size(); ++k) slot[part.children[k]] = static_cast<Id>(k + 1);
    for (Id t = 0; t < triples; ++t) {
      for (Id a : relation_.a_sets.row(t)) {
        if (slot[a] != 0) buckets[slot[a] - 1].push_back(t);
      }
    }
    total_weight_ = 0;
    for (size_t k = 0; k < buckets.size(); ++k) {
      total_weight_ += subtree_weight(buckets[k].size(), buckets.size() - 1 - k);
    }
    if (part.mines_root) {
      IdVector extent(triples);
      std::iota(extent.begin(), extent.end(), Id{0});
      total_weight_ += subtree_weight(extent.size(), 0);
      pieces.push_back(Piece{nullptr, 0, std::move(extent), part.root_intent, subtree_weight(triples, 0)});
    }
    split_above_ = std::max(kLeastSplit, total_weight_ / kSplitShare);
    auto root_intent = std::make_shared<const IdVector>(part.root_intent);
    for (size_t k = 0; k < buckets.size(); ++k) {
      const Id j = part.children[k];
      const uint64_t weight = subtree_weight(buckets[k].size(), buckets.size() - 1 - k);
      if (weight <= split_above_) {
        pieces.push_back(Piece{root_intent, j, std::move(buckets[k]), {}, weight});
        continue;
      }
      IdVector child;
      IdVector closure;
      if (search_.close_child(*root_intent, j, std::move(buckets[k]), child, closure)) {
        add_node(pieces, std::move(child), std::move(closure), j + 1, false);
      }
    }
    return pieces;
  }

  // The weight of the whole of step 1, once split() has run.
  uint64_t total_weight() const { return total_weight_; }

  // Mines piece `number` of this shard's part: every shard runs step 1 of
  // every piece, and an outer set numbered n belongs whole to shard n mod N
  // when its extent is small; a larger one, whose inner search may be most
  // of a run, is mined by every shard, each running its own units of it.
  void mine(uint64_t number, Piece& piece, RecordOut& out) {
    next_number_ = number;
    out_ = &out;
    if (piece.parent_intent == nullptr) {
      ++stats_.outer_nodes;
      visit(piece.extent, piece.intent);
    } else {
      search_.explore_child(*piece.parent_intent, piece.attribute, std::move(piece.extent));
    }
  }

  // Receives the units of a large outer set: the pairs of that outer set,
  // shared by all its units, one unit's pair ids and b-set, and no pieces
  // (the whole unit) or those pieces of it, which the receiver may consume,
  // and the unit's key (Unit::key, 0 for none).
  using UnitTake = std::function<void(const std::shared_ptr<const PairsOfA>& pairs, const IdVector& pair_ids,
                                      const IdVector& b_set, std::vector<UnitPiece>&& pieces, uint64_t unit_key)>;

  // When piece `number` is a node alone whose outer set is large, runs
  // the top of its step 2 on this thread and hands each unit met there
  // (of this shard) to `take`, and the subtrees below to `take_subtree`
  // (see InnerMiner::search_units), in search order, for run_unit and
  // run_subtrees to mine, maybe on other threads; returns whether it did,
  // leaving the other pieces to mine(). A few such outer sets can hold
  // most of a run, and their units are the work that threads can share.
  // Throws what `take` and `take_subtree` throw.
  bool search_units(uint64_t number, const Piece& piece, const UnitTake& take,
                    const std::function<void(const std::shared_ptr<const PairsOfA>& pairs,
                                             InnerMiner::StepTwoSubtree&& subtree)>& take_subtree) {
    if (piece.parent_intent != nullptr || piece.extent.size() < large_outer_triples_) return false;
    ++stats_.outer_nodes;
    next_number_ = number;
    bool split_units = false;
    if (!claim(piece.extent, piece.intent, number, split_units)) return true;
    auto pairs = std::make_shared<const PairsOfA>(build_pairs(relation_, piece.extent, piece.intent, barren_screen_share_));
    inner_.search_units(
        number, split_units, *pairs, stats_,
        [&](const IdVector& pair_ids, const IdVector& b_set, std::vector<UnitPiece>&& pieces, uint64_t unit_key) {
          take(pairs, pair_ids, b_set, std::move(pieces), unit_key);
        },
        [&](const std::shared_ptr<const IdVector>& parent_intent, Id attribute, IdVector&& extent) {
          take_subtree(pairs, InnerMiner::StepTwoSubtree{parent_intent, attribute, std::move(extent)});
        });
    return true;
  }

  // Steps 2 to 4 over subtrees of step 2 from search_units, in order, their
  // records to `out`.
  void run_subtrees(const PairsOfA& pairs, std::span<InnerMiner::StepTwoSubtree> subtrees, RecordOut& out) {
    inner_.run_subtrees(pairs, subtrees, out, stats_);
  }

  // Steps 3 and 4 of a unit from search_units, or of those `pieces` of
  // it, its records to `out`; `unit_key` as Unit::key.
  void run_unit(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set, RecordOut& out,
                std::span<const UnitPiece> pieces = {}, uint64_t unit_key = 0) {
    inner_.run_unit(Unit{pairs, b_set, pair_ids, unit_key}, out, stats_, pieces);
  }

  // Cuts step 3 of a unit from search_units into `pieces` for run_unit,
  // or leaves it empty when the unit is better run whole.
  void cut_unit(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set,
                std::vector<UnitPiece>& pieces) {
    inner_.cut_unit(Unit{pairs, b_set, pair_ids}, pieces);
  }

  // The counters so far; nodes include the outer ones.
  MiningStats stats() const {
    MiningStats all = stats_;
    all.nodes += all.outer_nodes;
    return all;
  }

 private:
  struct Reduce {
    PieceMiner* miner;
    IdVector operator()(IdVector&& triples) const { return miner->reduce(std::move(triples)); }
    using Key = std::array<Id, 3>;  // a triple's (b, c, d)
    Key key_of(Id triple) const { return miner->relation_.triples[triple]; }
    IdVector reduce_positions(IdVector&& positions, const std::vector<Key>& keys) const {
      return miner->reduce_positions(std::move(positions), keys);
    }
    // A peeler that needs no counts peels nothing and reads no key.
    bool takes_keys() const { return !miner->triple_peeler_.trivial(); }
    bool viable(const IdVector& triples, const IdVector& a_set) const { return miner->viable(triples, a_set); }
    // reduce() empties every set of fewer triples.
    size_t least_extent() const { return static_cast<size_t>(std::min<uint64_t>(miner->min_bcd_, SIZE_MAX)); }
  };
  struct Visit {
    PieceMiner* miner;
    void operator()(const IdVector& triples, const IdVector& a_set) const { miner->visit(triples, a_set); }
  };

  // A triple's (b, c, d), for the peeler, which prefetches them.
  struct TripleOf {
    const TripleList* triples;
    std::array<Id, 3> operator()(Id t) const { return (*triples)[t]; }
    void prefetch(Id t) const { triples->prefetch(t); }
  };

  IdVector reduce(IdVector&& triples) {
    leave_if_stopped(stop_);
    if (triples.size() < min_bcd_) return IdVector{};
    return triple_peeler_.peel(std::move(triples), TripleOf{&relation_.triples});
  }

  // reduce() of the triples at `positions` of a node's extent, whose (b,
  // c, d) are keys[p]: the positions of the triples kept. The peeling
  // reads those keys, gathered once for all the children of a node, not
  // the relation's.
  IdVector reduce_positions(IdVector&& positions, const std::vector<Reduce::Key>& keys) {
    leave_if_stopped(stop_);
    if (positions.size() < min_bcd_) return IdVector{};
    return triple_peeler_.peel(std::move(positions), [&](Id p) { return keys[p]; });
  }

  // Whether the subtree of the node (triples, a_set) may hold a concept
  // within the bounds: A only grows below, and the area is bounded as
  // concept_bounds.h says. Without the floor, so that every shard and
  // thread prunes step 1 alike and numbers its outer sets alike.
  bool viable(const IdVector& triples, const IdVector& a_set) {
    if (!bounds_.active()) return true;
    if (a_set.size() > bounds_.max_size(0)) return false;
    const uint64_t needed = bounds_.needed_area(false);
    if (needed <= 1) return true;
    for (Id t : triples) area_.add(relation_.a_sets.row(t).size());
    return area_.take(bounds_.max_size(0), box_cap(triples)) >= needed;
  }

  // The most triples a box B x C x D inside `triples` within the maximum
  // sizes can hold: all of them, and at most the product of each
  // dimension's bound, or of its distinct elements there when that is less.
  uint64_t box_cap(const IdVector& triples) {
    const uint64_t all = triples.size();
    if (bounds_.max_size(1) == kUnbounded && bounds_.max_size(2) == kUnbounded && bounds_.max_size(3) == kUnbounded) {
      return all;
    }
    for (DistinctCounter& c : bcd_counters_) c.start();
    for (Id t : triples) {
      for (size_t k = 0; k < 3; ++k) bcd_counters_[k].add(relation_.triples[t][k]);
    }
    uint64_t product = 1;
    for (size_t k = 0; k < 3; ++k) {
      product = saturating_product(product, std::min(bcd_counters_[k].count(), bounds_.max_size(k + 1)));
    }
    return std::min(all, product);
  }

  // Numbers the outer set (triples, a_set) when it reaches its minimum
  // size, and tells whether this shard mines any of it; `split_units` is
  // set when the shards share its units.
  bool claim(const IdVector& triples, const IdVector& a_set, uint64_t& number, bool& split_units) {
    if (static_cast<int64_t>(a_set.size()) < relation_.minimum[0]) return false;
    number = next_number_++;
    split_units = shards_ == 1 || triples.size() >= large_outer_triples_;
    if (!split_units && number % shards_ != shard_) return false;
    // Every concept of this outer set has this A and B x C x D inside
    // `triples`; the floor may leave it out now that it is numbered.
    if (bounds_.active()) {
      const uint64_t needed = bounds_.needed_area(true);
      if (needed > 1 && saturating_product(a_set.size(), box_cap(triples)) < needed) return false;
    }
    return true;
  }

  void visit(const IdVector& triples, const IdVector& a_set) {
    uint64_t number = 0;
    bool split_units = false;
    if (claim(triples, a_set, number, split_units)) inner_.mine(number, split_units, triples, a_set, *out_, stats_);
  }

  // Subtrees of a lower weight are never cut; above, a subtree is cut when
  // it weighs more than 1/kSplitShare of the root. The weight rather than
  // the extent: on a dense relation every subtree's extent is about the
  // root's, and the work lies in the depth of the subtrees.
  static constexpr uint64_t kLeastSplit = uint64_t{1} << 12;
  static constexpr uint64_t kSplitShare = 64;

  // The node (extent, intent), then its children's subtrees, as pieces;
  // the root sets the weight above which a subtree is cut.
  void add_node(std::vector<Piece>& pieces, IdVector extent, IdVector intent, Id first, bool root) {
    std::vector<std::pair<Id, IdVector>> children = search_.children(extent, first);
    if (root) {
      total_weight_ = subtree_weight(extent.size(), children.size());
      split_above_ = std::max(kLeastSplit, total_weight_ / kSplitShare);
    }
    auto shared_intent = std::make_shared<const IdVector>(intent);
    const uint64_t node_weight = subtree_weight(extent.size(), 0);
    pieces.push_back(Piece{nullptr, 0, std::move(extent), std::move(intent), node_weight});
    for (size_t k = 0; k < children.size(); ++k) {
      auto& [j, bucket] = children[k];
      const uint64_t weight = subtree_weight(bucket.size(), children.size() - 1 - k);
      if (weight <= split_above_) {
        pieces.push_back(Piece{shared_intent, j, std::move(bucket), {}, weight});
        continue;
      }
      IdVector child;
      IdVector closure;
      if (search_.close_child(*shared_intent, j, std::move(bucket), child, closure)) {
        add_node(pieces, std::move(child), std::move(closure), j + 1, false);
      }
    }
  }

  const Relation& relation_;
  const SearchBounds bounds_;
  std::array<DistinctCounter, 3> bcd_counters_;  // b-, c- and d-elements
  AreaBound area_;
  const uint64_t min_bcd_;
  Peeler<3> triple_peeler_;
  const uint64_t shard_;
  const uint64_t shards_;
  // Outer sets with at least this many triples have their units spread
  // over the threads or the shards.
  const size_t large_outer_triples_;
  const size_t barren_screen_share_;  // see MiningOptions
  const std::atomic<bool>* const stop_;  // the run's stop flag, read at step 1's nodes
  InnerMiner inner_;
  MiningStats stats_;
  Reduce reduce_;
  Visit visit_;
  ClosedSetSearch<Reduce, Visit> search_;
  uint64_t split_above_ = 0;
  uint64_t total_weight_ = 0;
  uint64_t next_number_ = 0;
  RecordOut* out_ = nullptr;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_OUTER_SEARCH_H_
