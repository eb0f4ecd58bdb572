#include "closed/internals/parallel_mining.h"

#include <memory>
#include <utility>
#include <vector>

#include "closed/internals/ordered_tasks.h"
#include "closed/internals/outer_search.h"
#include "closed/internals/record_buffer.h"

namespace quadmine_closed {
namespace {

void add_counts(MiningStats& to, const MiningStats& from) {
  to.concepts += from.concepts;
  to.nodes += from.nodes;
  to.outer_nodes += from.outer_nodes;
  to.rejected += from.rejected;
  to.units += from.units;
}

void count_done_piece(const MiningOptions& options) {
  if (options.progress != nullptr) options.progress->pieces_done.fetch_add(1, std::memory_order_relaxed);
}

// Consecutive pieces run as one task, and so do consecutive units of one
// large outer set. A piece or a unit is often a few microseconds of work;
// a task gathers them until their extents hold kTaskWeight triples (pairs
// for units), so that the hand-over (a lock, a buffer) is small beside the
// work.
struct Batch {
  std::vector<std::pair<uint64_t, Piece>> pieces;
  // Units: the pairs of their outer set, and each unit's pair ids and
  // b-set.
  std::shared_ptr<const PairsOfA> pairs;
  std::vector<std::pair<IdVector, IdVector>> units;
  // When not empty, the task is these pieces of its one unit, whose key
  // its other tasks share.
  std::vector<UnitPiece> unit_pieces;
  uint64_t unit_key = 0;
  // Or subtrees of the outer set's step 2.
  std::vector<InnerMiner::StepTwoSubtree> subtrees;
  size_t weight = 0;
  // Of pieces, the sum of their Piece::weight.
  uint64_t guess = 0;

  bool empty() const { return pieces.empty() && units.empty() && subtrees.empty(); }
};

// Triples of extent a task gathers, and the weight of one piece or unit
// beside them (at least one closure, peeling and pair building).
constexpr size_t kTaskWeight = size_t{1} << 14;
constexpr size_t kPieceWeight = 64;
constexpr uint64_t kTaskShare = 1024;
// Tasks a cut unit makes, about.
constexpr size_t kPiecesPerUnit = 64;

// One thread's steps 1 to 4 over the pieces of its tasks, and steps 3 and
// 4 over their units.
class BatchRunner {
 public:
  BatchRunner(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor)
      : options_(options), miner_(relation, options, area_floor) {}

  void run(Batch& batch, RecordOut& out) {
    for (auto& [number, piece] : batch.pieces) {
      miner_.mine(number, piece, out);
      count_done_piece(options_);
    }
    if (!batch.subtrees.empty()) miner_.run_subtrees(*batch.pairs, batch.subtrees, out);
    for (const auto& [pair_ids, b_set] : batch.units) {
      miner_.run_unit(*batch.pairs, pair_ids, b_set, out, batch.unit_pieces, batch.unit_key);
    }
  }

  MiningStats stats() const { return miner_.stats(); }

 private:
  const MiningOptions& options_;
  PieceMiner miner_;
};

}  // namespace

// Steps 1 to 4 over every piece, records handed to `sink` in search order.
void mine_pieces(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor,
                 ConceptSink& sink, MiningStats& stats, const SearchPart* part) {
  auto splitter = std::make_unique<PieceMiner>(relation, options, area_floor);
  std::vector<Piece> pieces = part != nullptr ? splitter->split_part(*part) : splitter->split();
  if (options.progress != nullptr) options.progress->pieces_total.store(pieces.size(), std::memory_order_relaxed);
  if (options.threads == 1) {
    SinkOut out(sink);
    for (size_t p = 0; p < pieces.size(); ++p) {
      splitter->mine(p, pieces[p], out);
      count_done_piece(options);
    }
    add_counts(stats, splitter->stats());
    return;
  }
  OrderedTasks<Batch, BatchRunner> tasks(
      options.threads, options.unit_buffer_values,
      [&] { return std::make_unique<BatchRunner>(relation, options, area_floor); }, sink, options.stop);
  // Pieces are gathered up to 1/kTaskShare of step 1's weight too: on a
  // dense relation a piece of few triples can be much work, and the
  // threads need enough tasks to share it.
  const uint64_t most_guess = std::max<uint64_t>(splitter->total_weight() / kTaskShare, 1);
  Batch batch;
  auto add_batch = [&] {
    Batch full = std::exchange(batch, Batch());
    if (!full.empty()) tasks.add(std::move(full));
  };
  // The splitter runs step 2 of the large outer sets here, so that their
  // units are shared among the threads.
  // A large unit can be most of a run: its step 3 is cut into pieces here,
  // run as tasks of their own.
  auto take_unit = [&](const std::shared_ptr<const PairsOfA>& pairs, const IdVector& pair_ids,
                       const IdVector& b_set, std::vector<UnitPiece>&& unit_pieces, uint64_t unit_key) {
    if (unit_pieces.empty()) splitter->cut_unit(*pairs, pair_ids, b_set, unit_pieces);
    if (!unit_pieces.empty()) {
      add_batch();
      size_t total = 0;
      for (const UnitPiece& piece : unit_pieces) total += piece.weight;
      const uint64_t key = unit_key != 0 ? unit_key : new_unit_key();
      for (UnitPiece& piece : unit_pieces) {
        if (batch.unit_pieces.empty()) {
          batch.pairs = pairs;
          batch.units.emplace_back(pair_ids, b_set);
          batch.unit_key = key;
        }
        batch.weight += piece.weight;
        batch.unit_pieces.push_back(std::move(piece));
        if (batch.weight * kPiecesPerUnit >= total) add_batch();
      }
      add_batch();
      return;
    }
    if (batch.pairs != pairs || !batch.subtrees.empty()) {
      add_batch();
      batch.pairs = pairs;
    }
    batch.weight += pair_ids.size() + kPieceWeight;
    batch.units.emplace_back(pair_ids, b_set);
    if (batch.weight >= kTaskWeight) {
      add_batch();
      batch.pairs = pairs;
    }
  };
  auto take_subtree = [&](const std::shared_ptr<const PairsOfA>& pairs, InnerMiner::StepTwoSubtree&& subtree) {
    if (batch.pairs != pairs || !batch.units.empty()) {
      add_batch();
      batch.pairs = pairs;
    }
    batch.weight += subtree.extent.size() + kPieceWeight;
    batch.subtrees.push_back(std::move(subtree));
    if (batch.weight >= kTaskWeight) {
      add_batch();
      batch.pairs = pairs;
    }
  };
  for (size_t p = 0; p < pieces.size(); ++p) {
    if (splitter->search_units(p, pieces[p], take_unit, take_subtree)) {
      add_batch();
      count_done_piece(options);
      continue;
    }
    batch.weight += pieces[p].extent.size() + kPieceWeight;
    batch.guess += pieces[p].weight;
    batch.pieces.emplace_back(p, std::move(pieces[p]));
    if (batch.weight >= kTaskWeight || batch.guess >= most_guess) add_batch();
  }
  add_batch();
  add_counts(stats, splitter->stats());
  for (const auto& runner : tasks.finish()) add_counts(stats, runner->stats());
}


}  // namespace quadmine_closed
