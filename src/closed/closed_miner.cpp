#include "closed/closed_miner.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "closed/internals/mining_stop.h"
#include "closed/internals/parallel_mining.h"
#include "closed/internals/part_relation.h"
#include "closed/internals/relation.h"
#include "closed/internals/top_concepts.h"
#include "closed/internals/tolerant_search.h"

namespace quadmine_closed {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void ConceptSink::take_formatted(std::string_view bytes) {
  (void)bytes;
  throw std::logic_error("a sink without a formatter was handed formatted concepts");
}

std::string check_mining_options(const MiningOptions& options) {
  const MinimumSizes& m = options.minimum;
  if (m.users < 1 || m.tags < 1 || m.resources < 1 || m.values < 1) return "every minimum size must be at least 1";
  if (options.threads < 1) return "the number of threads must be at least 1";
  if (options.shard_count < 1 || options.shard_index < 1 || options.shard_index > options.shard_count) {
    return "the shard must be K/N with 1 <= K <= N";
  }
  const ConceptConstraints& c = options.constraints;
  const int64_t minimum[4] = {m.users, m.tags, m.resources, m.values};
  for (size_t n = 0; n < 4; ++n) {
    if (c.noise[n] < 0) return "a noise tolerance cannot be negative";
    if (c.max_sizes[n] < 0) return "a maximum size cannot be negative";
    // 0 means no bound and passes. With a minimum of 3, a maximum of 2 is refused and 3 is
    // accepted.
    if (c.max_sizes[n] != 0 && c.max_sizes[n] < minimum[n]) return "a maximum size cannot be below its minimum size";
  }
  if (c.min_area < 0) return "the minimum area cannot be negative";
  if (c.top < 0) return "the number of concepts kept cannot be negative";
  return "";
}

namespace {

// Projected parts (see closed_miner.h) for the exact mode's shards; with
// noise or contiguous values the parts keep the division of the search by
// numbers, each over the whole base.
bool projected(const MiningOptions& options) {
  return options.shard_count > 1 && !options.constraints.tolerant();
}

// Runs `mine(run, target, area_floor, stats)` with the sink behind the K
// best and the limits that `options` ask for; `run` is `options` with the
// run's one stop flag (the caller's, or its own).
template <class Mine>
MiningStats mine_within_limits(const MiningOptions& options, ConceptSink& sink, Mine&& mine) {
  const std::string problem = check_mining_options(options);
  if (!problem.empty()) throw std::invalid_argument(problem);
  MiningStats stats;
  // With --top, every search hands its concepts to the K best, and may
  // read their floor to leave out what cannot be among them.
  std::optional<TopConcepts> top;
  if (options.constraints.top > 0) top.emplace(static_cast<uint64_t>(options.constraints.top), sink);
  ConceptSink& kept = top ? static_cast<ConceptSink&>(*top) : sink;
  // The limits stand in front of the K best: they count the concepts the
  // search meets, and the K best of those met are handed over at a stop.
  // The run has one stop flag (the caller's, or its own), which every
  // thread of the search reads between nodes and the limits raise. No
  // sink stands in front without limits: one more call for each concept
  // cost 1 % of a run's time.
  std::atomic<bool> own_stop{false};
  MiningOptions run = options;
  if (run.stop == nullptr) run.stop = &own_stop;
  std::optional<StoppingSink> stopping;
  if (options.limits.active()) stopping.emplace(options.limits, kept, run.stop);
  ConceptSink& target = stopping ? static_cast<ConceptSink&>(*stopping) : kept;
  try {
    mine(static_cast<const MiningOptions&>(run), target, top ? &top->floor() : nullptr, stats);
  } catch (const MiningStopped&) {
    if (!stopping || stopping->cause() == StopCause::kNone) throw;
    stats.stopped = stopping->cause();
  }
  if (stats.stopped != StopCause::kNone) stats.concepts = stopping->passed();
  if (top) stats.concepts = top->finish();
  return stats;
}

// The whole base in memory, the search divided by numbers when sharded;
// the records given back as the relation is laid out when `consumed` is
// `base` itself.
void mine_whole(const std::vector<Quadruple>& base, std::vector<Quadruple>* consumed, const MiningOptions& options,
                ConceptSink& target, const std::atomic<uint64_t>* floor, MiningStats& stats) {
  if (options.constraints.tolerant()) {
    mine_tolerant_concepts(base, options, target, stats, floor);
    return;
  }
  Clock::time_point start = Clock::now();
  const Relation relation = consumed != nullptr
                                ? prepare_relation(std::move(*consumed), options.minimum, stats, options.threads)
                                : prepare_relation(base, options.minimum, stats, options.threads);
  stats.reduce_seconds = seconds_since(start);
  start = Clock::now();
  mine_pieces(relation, options, floor, target, stats);
  stats.mine_seconds = seconds_since(start);
}

std::vector<Quadruple> all_records(const RecordWalk& walk) {
  std::vector<Quadruple> base;
  walk([&](const Quadruple& q) { base.push_back(q); });
  return base;
}

RecordWalk walk_of(const std::vector<Quadruple>& base) {
  return [&base](const std::function<void(const Quadruple&)>& take) {
    for (const Quadruple& q : base) take(q);
  };
}

}  // namespace

MiningStats mine_closed_concepts(const RecordWalk& walk, const MiningOptions& options, ConceptSink& sink) {
  if (!projected(options)) return mine_closed_concepts(all_records(walk), options, sink);
  return mine_within_limits(options, sink, [&](const MiningOptions& run, ConceptSink& target,
                                               const std::atomic<uint64_t>* floor, MiningStats& stats) {
    Clock::time_point start = Clock::now();
    std::optional<PartRelation> part =
        prepare_part_relation(walk, run.minimum, run.shard_index, run.shard_count, stats);
    if (!part) {
      // Dense ids past 64 bits: every part holds the whole base.
      std::vector<Quadruple> base = all_records(walk);
      mine_whole(base, &base, run, target, floor, stats);
      return;
    }
    stats.reduce_seconds = seconds_since(start);
    start = Clock::now();
    // The part's relation holds only its subtrees; within it, the search is
    // one run's.
    MiningOptions whole = run;
    whole.shard_index = whole.shard_count = 1;
    mine_pieces(part->relation, whole, floor, target, stats, &part->part);
    stats.mine_seconds = seconds_since(start);
  });
}

MiningStats mine_closed_concepts(const std::vector<Quadruple>& base, const MiningOptions& options,
                                 ConceptSink& sink) {
  if (projected(options)) return mine_closed_concepts(walk_of(base), options, sink);
  return mine_within_limits(options, sink, [&](const MiningOptions& run, ConceptSink& target,
                                               const std::atomic<uint64_t>* floor, MiningStats& stats) {
    mine_whole(base, nullptr, run, target, floor, stats);
  });
}

MiningStats mine_closed_concepts(std::vector<Quadruple>&& base, const MiningOptions& options, ConceptSink& sink) {
  MiningStats stats =
      projected(options) ? mine_closed_concepts(walk_of(base), options, sink)
                         : mine_within_limits(options, sink,
                                              [&](const MiningOptions& run, ConceptSink& target,
                                                  const std::atomic<uint64_t>* floor, MiningStats& counts) {
                                                mine_whole(base, &base, run, target, floor, counts);
                                              });
  std::vector<Quadruple>().swap(base);
  return stats;
}

}  // namespace quadmine_closed
