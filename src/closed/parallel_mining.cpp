#include "closed/parallel_mining.h"

#include <memory>
#include <utility>
#include <vector>

#include "closed/ordered_tasks.h"
#include "closed/outer_search.h"
#include "closed/record_buffer.h"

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

// Consecutive pieces run as one task. A piece is often a few microseconds
// of work; a task gathers pieces until their extents hold kTaskWeight
// triples, so that the hand-over (a lock, a buffer) is small beside the
// work.
struct Batch {
  std::vector<std::pair<uint64_t, Piece>> pieces;
  size_t weight = 0;
};

// Triples of extent a task gathers, and the weight of one piece beside
// them (at least one closure, peeling and pair building).
constexpr size_t kTaskWeight = size_t{1} << 14;
constexpr size_t kPieceWeight = 64;

// One thread's steps 1 to 4 over the pieces of its tasks.
class BatchRunner {
 public:
  BatchRunner(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor)
      : options_(options), miner_(relation, options, area_floor) {}

  void run(Batch& batch, RecordOut& out) {
    for (auto& [number, piece] : batch.pieces) {
      miner_.mine(number, piece, out);
      count_done_piece(options_);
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
                 ConceptSink& sink, MiningStats& stats) {
  auto splitter = std::make_unique<PieceMiner>(relation, options, area_floor);
  std::vector<Piece> pieces = splitter->split();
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
  add_counts(stats, splitter->stats());
  splitter.reset();
  OrderedTasks<Batch, BatchRunner> tasks(
      options.threads, options.unit_buffer_values,
      [&] { return std::make_unique<BatchRunner>(relation, options, area_floor); }, sink);
  Batch batch;
  for (size_t p = 0; p < pieces.size(); ++p) {
    batch.weight += pieces[p].extent.size() + kPieceWeight;
    batch.pieces.emplace_back(p, std::move(pieces[p]));
    if (batch.weight >= kTaskWeight) tasks.add(std::exchange(batch, Batch()));
  }
  if (!batch.pieces.empty()) tasks.add(std::move(batch));
  for (const auto& runner : tasks.finish()) add_counts(stats, runner->stats());
}


}  // namespace quadmine_closed
