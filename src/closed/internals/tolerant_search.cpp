#include "closed/internals/tolerant_search.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "closed/internals/ordered_tasks.h"
#include "closed/internals/record_buffer.h"
#include "closed/internals/tolerant_cells.h"
#include "closed/internals/tolerant_layout.h"
#include "closed/internals/tolerant_node.h"

namespace quadmine_closed {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seeds a task of the threaded search holds at most: heavy seeds come in
// runs (the first users' tuples), so a task stays short beside the run,
// while the hand-over of its records costs little beside its work. On a
// base of few seeds (a small dense relation), tasks are smaller still, so
// that each thread has some tens of them to balance the load.
constexpr uint64_t kSeedsPerTask = 256;
constexpr uint64_t kTasksPerThread = 32;

void add_counts(MiningStats& stats, const tolerant::Search& search) {
  stats.concepts += search.concepts();
  stats.nodes += search.nodes();
}

}  // namespace

void mine_tolerant_concepts(const std::vector<Quadruple>& base, const MiningOptions& options, ConceptSink& sink,
                            MiningStats& stats, const std::atomic<uint64_t>* area_floor, TolerantForm form) {
  using tolerant::Search;
  Clock::time_point start = Clock::now();
  const MinimumSizes& m = options.minimum;
  const tolerant::Layout layout =
      tolerant::build_layout(base, {m.users, m.tags, m.resources, m.values}, options.constraints.noise, stats);
  const std::array<size_t, 4> elements{layout.original[0].size(), layout.original[1].size(),
                                       layout.original[2].size(), layout.original[3].size()};
  std::optional<TolerantCells> cells;
  if (form != TolerantForm::kList && TolerantCells::fits(elements)) {
    cells.emplace(layout.tuples, elements, form != TolerantForm::kBitsetScalar);
  }
  const TolerantCells* bitset = cells ? &*cells : nullptr;
  stats.reduce_seconds = seconds_since(start);
  start = Clock::now();
  Search first(layout, bitset, options, area_floor);
  if (!first.seeded()) {
    if (options.progress != nullptr) options.progress->pieces_total.store(1, std::memory_order_relaxed);
    SinkOut out(sink);
    first.run_root(out);
    add_counts(stats, first);
    if (options.progress != nullptr) options.progress->pieces_done.store(1, std::memory_order_relaxed);
  } else {
    const uint64_t seeds = layout.tuples.size();
    const uint64_t per_task = std::clamp<uint64_t>(
        seeds / (kTasksPerThread * static_cast<uint64_t>(options.threads)), 1, kSeedsPerTask);
    const uint64_t ranges = (seeds + per_task - 1) / per_task;
    const auto bound = [&](uint64_t r) { return static_cast<uint32_t>(std::min(seeds, r * per_task)); };
    if (options.progress != nullptr) options.progress->pieces_total.store(ranges, std::memory_order_relaxed);
    const auto count_range = [&] {
      if (options.progress != nullptr) options.progress->pieces_done.fetch_add(1, std::memory_order_relaxed);
    };
    if (options.threads == 1) {
      SinkOut out(sink);
      for (uint64_t r = 0; r < ranges; ++r) {
        first.run_seeds(bound(r), bound(r + 1), out);
        count_range();
      }
      add_counts(stats, first);
    } else {
      // Each thread its own search (its scratch is per element); the
      // records reach the sink in seed order.
      struct SeedRange {
        uint32_t first = 0, last = 0;
      };
      struct SeedRunner {
        Search search;
        std::function<void()> count;
        void run(SeedRange& range, RecordOut& out) {
          search.run_seeds(range.first, range.last, out);
          count();
        }
      };
      OrderedTasks<SeedRange, SeedRunner> tasks(
          options.threads, options.unit_buffer_values,
          [&] { return std::make_unique<SeedRunner>(SeedRunner{Search(layout, bitset, options, area_floor), count_range}); }, sink,
          options.stop);
      for (uint64_t r = 0; r < ranges; ++r) tasks.add({bound(r), bound(r + 1)});
      for (const auto& runner : tasks.finish()) add_counts(stats, runner->search);
    }
  }
  stats.mine_seconds = seconds_since(start);
}

}  // namespace quadmine_closed
