#ifndef QUADMINE_CLOSED_OUTER_SEARCH_H_
#define QUADMINE_CLOSED_OUTER_SEARCH_H_

// Step 1 of the exact mode (see closed_miner.h), cut into pieces that can
// be mined apart, each outer set met handed to the inner search at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/closed_set_search.h"
#include "closed/inner_search.h"
#include "closed/peeler.h"
#include "closed/record_buffer.h"
#include "closed/relation.h"
#include "closed/sparse_context.h"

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
};

// Steps 1 to 4 on one thread, piece by piece; every outer set met is mined
// at once and its records go to the piece's output.
class PieceMiner {
 public:
  PieceMiner(const Relation& relation, const MiningOptions& options)
      : relation_(relation),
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
        inner_(relation, options),
        reduce_{this},
        visit_{this},
        search_(relation.a_sets, reduce_, visit_, stats_.outer_nodes) {}

  // Cuts step 1 into pieces, in search order, none when nothing survives
  // the reduction. A subtree whose unreduced extent is above a share of the
  // root's is cut further, at its node, so that no piece holds most of the
  // work; the cut depends on the relation alone, never on the threads.
  std::vector<Piece> split() {
    std::vector<Piece> pieces;
    IdVector extent;
    IdVector intent;
    if (!search_.root(extent, intent)) return pieces;
    split_above_ = std::max(kLeastSplit, extent.size() / kSplitShare);
    add_node(pieces, std::move(extent), std::move(intent), 0);
    return pieces;
  }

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
  };
  struct Visit {
    PieceMiner* miner;
    void operator()(const IdVector& triples, const IdVector& a_set) const { miner->visit(triples, a_set); }
  };

  IdVector reduce(IdVector&& triples) {
    if (triples.size() < min_bcd_) return IdVector{};
    return triple_peeler_.peel(triples, [&](Id x) { return relation_.triples[x]; });
  }

  void visit(const IdVector& triples, const IdVector& a_set) {
    if (static_cast<int64_t>(a_set.size()) < relation_.minimum[0]) return;
    const uint64_t number = next_number_++;
    if (shards_ == 1 || triples.size() >= kSplitUnitsFrom) {
      inner_.mine(number, true, triples, a_set, *out_, stats_);
    } else if (number % shards_ == shard_) {
      inner_.mine(number, false, triples, a_set, *out_, stats_);
    }
  }

  // Subtrees with fewer triples are never cut; above, a subtree is cut when
  // it holds more than 1/kSplitShare of the root's triples.
  static constexpr size_t kLeastSplit = size_t{1} << 12;
  // Outer sets with at least this many triples have their units spread
  // over the shards.
  static constexpr size_t kSplitUnitsFrom = size_t{1} << 12;
  static constexpr size_t kSplitShare = 64;

  // The node (extent, intent), then its children's subtrees, as pieces.
  void add_node(std::vector<Piece>& pieces, IdVector extent, IdVector intent, Id first) {
    auto shared_intent = std::make_shared<const IdVector>(intent);
    pieces.push_back(Piece{nullptr, 0, extent, std::move(intent)});
    search_.for_each_child(extent, first, [&](Id j, IdVector&& bucket) {
      if (bucket.size() <= split_above_) {
        pieces.push_back(Piece{shared_intent, j, std::move(bucket), {}});
        return;
      }
      IdVector child;
      IdVector closure;
      if (search_.close_child(*shared_intent, j, std::move(bucket), child, closure)) {
        add_node(pieces, std::move(child), std::move(closure), j + 1);
      }
    });
  }

  const Relation& relation_;
  const uint64_t min_bcd_;
  Peeler<3> triple_peeler_;
  const uint64_t shard_;
  const uint64_t shards_;
  InnerMiner inner_;
  MiningStats stats_;
  Reduce reduce_;
  Visit visit_;
  ClosedSetSearch<Reduce, Visit> search_;
  size_t split_above_ = 0;
  uint64_t next_number_ = 0;
  RecordOut* out_ = nullptr;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_OUTER_SEARCH_H_
