#include "closed/parallel_mining.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <system_error>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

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

// Pieces in flight, in search order, batched into tasks. A piece is often a
// few microseconds of work; a task gathers consecutive pieces until their
// extents hold kTaskWeight triples, so that the hand-over (a lock, a
// buffer) is small beside the work. The calling thread hands the records of
// finished tasks to the sink in order, and runs tasks itself when the window
// is full and its front has not finished; the workers run tasks. At most
// window_limit_ tasks are in flight, each holding at most buffer_values_
// values in memory, so memory does not grow with the number of concepts.
class ParallelMining {
 public:
  ParallelMining(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor,
                 ConceptSink& sink)
      : relation_(relation), options_(options), area_floor_(area_floor), sink_(sink),
        window_limit_(static_cast<size_t>(options.threads) * 4), buffer_values_(options.unit_buffer_values) {
    // A thread that cannot start (no memory for its stack, a process limit)
    // leaves the work to those that did, the calling thread at least.
    for (int i = 1; i < options.threads; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~ParallelMining() { stop(); }

  void add(uint64_t number, Piece&& piece) {
    if (!batch_) batch_ = std::make_unique<Slot>(buffer_values_);
    batch_->weight += piece.extent.size() + kPieceWeight;
    batch_->pieces.push_back({number, std::move(piece)});
    if (batch_->weight >= kTaskWeight) submit();
  }

  void finish(MiningStats& stats) {
    if (batch_) submit();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      producing_ = false;
      ready_.notify_all();
      while (!window_.empty()) advance(lock);
    }
    stop();
    if (own_miner_) add_counts(stats, own_miner_->stats());
    for (const MiningStats& s : worker_stats_) add_counts(stats, s);
  }

 private:
  // Triples of extent a task gathers, and the weight of one piece beside
  // them (at least one closure, peeling and pair building).
  static constexpr size_t kTaskWeight = size_t{1} << 14;
  static constexpr size_t kPieceWeight = 64;

  struct Slot {
    explicit Slot(size_t bound) : out(bound) {}
    std::vector<std::pair<uint64_t, Piece>> pieces;
    size_t weight = 0;
    BufferOut out;
    bool done = false;
  };

  void submit() {
    std::unique_lock<std::mutex> lock(mutex_);
    window_.push_back(std::move(batch_));
    ready_.notify_one();
    while (window_.size() >= window_limit_) advance(lock);
  }

  // One step towards emptying the front of the window; `lock` is held on
  // entry and exit.
  void advance(std::unique_lock<std::mutex>& lock) {
    if (failure_) std::rethrow_exception(failure_);
    if (window_.front()->done) {
      std::unique_ptr<Slot> slot = std::move(window_.front());
      window_.pop_front();
      --next_unstarted_;
      lock.unlock();
      slot->out.replay(sink_);
      slot.reset();
      lock.lock();
      return;
    }
    if (next_unstarted_ < window_.size()) {
      run_next(lock, own_miner_);
      return;
    }
    changed_.wait(lock);
  }

  // Runs the first unstarted task with `lock` released meanwhile.
  void run_next(std::unique_lock<std::mutex>& lock, std::unique_ptr<PieceMiner>& miner) {
    Slot* slot = window_[next_unstarted_++].get();
    lock.unlock();
    if (!miner) miner = std::make_unique<PieceMiner>(relation_, options_, area_floor_);
    for (auto& [number, piece] : slot->pieces) {
      miner->mine(number, piece, slot->out);
      count_done_piece(options_);
    }
    std::vector<std::pair<uint64_t, Piece>>().swap(slot->pieces);
    lock.lock();
    slot->done = true;
    changed_.notify_all();
  }

  void work() {
    std::unique_ptr<PieceMiner> miner;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      for (;;) {
        if (stopping_ || failure_) break;
        if (next_unstarted_ < window_.size()) {
          run_next(lock, miner);
        } else if (!producing_) {
          break;
        } else {
          ready_.wait(lock);
        }
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
      changed_.notify_all();
    }
    if (miner) worker_stats_.push_back(miner->stats());
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      ready_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const Relation& relation_;
  const MiningOptions& options_;
  const std::atomic<uint64_t>* const area_floor_;
  ConceptSink& sink_;
  const size_t window_limit_;
  const size_t buffer_values_;
  std::unique_ptr<Slot> batch_;  // the task being gathered, not yet in the window
  std::mutex mutex_;
  std::condition_variable ready_;    // a task to run, or the end
  std::condition_variable changed_;  // a task finished, or a failure
  std::deque<std::unique_ptr<Slot>> window_;
  size_t next_unstarted_ = 0;
  bool producing_ = true;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
  std::vector<MiningStats> worker_stats_;
  std::unique_ptr<PieceMiner> own_miner_;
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
  ParallelMining parallel(relation, options, area_floor, sink);
  for (size_t p = 0; p < pieces.size(); ++p) parallel.add(p, std::move(pieces[p]));
  parallel.finish(stats);
}


}  // namespace quadmine_closed
