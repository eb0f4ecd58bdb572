#include "closed/closed_miner.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "closed/internals/mining_stop.h"
#include "closed/internals/parallel_mining.h"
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
    if (c.max_sizes[n] != 0 && c.max_sizes[n] < minimum[n]) return "a maximum size cannot be below its minimum size";
  }
  if (c.min_area < 0) return "the minimum area cannot be negative";
  if (c.top < 0) return "the number of concepts kept cannot be negative";
  return "";
}

namespace {

// mine_closed_concepts, the records given back as the relation is laid out
// when `consumed` is `base` itself.
MiningStats mine(const std::vector<Quadruple>& base, std::vector<Quadruple>* consumed, const MiningOptions& options,
                 ConceptSink& sink) {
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
    if (run.constraints.tolerant()) {
      mine_tolerant_concepts(base, run, target, stats, top ? &top->floor() : nullptr);
    } else {
      Clock::time_point start = Clock::now();
      const Relation relation = consumed != nullptr
                                    ? prepare_relation(std::move(*consumed), run.minimum, stats, run.threads)
                                    : prepare_relation(base, run.minimum, stats, run.threads);
      stats.reduce_seconds = seconds_since(start);
      start = Clock::now();
      mine_pieces(relation, run, top ? &top->floor() : nullptr, target, stats);
      stats.mine_seconds = seconds_since(start);
    }
  } catch (const MiningStopped&) {
    if (!stopping || stopping->cause() == StopCause::kNone) throw;
    stats.stopped = stopping->cause();
  }
  if (stats.stopped != StopCause::kNone) stats.concepts = stopping->passed();
  if (top) stats.concepts = top->finish();
  return stats;
}

}  // namespace

MiningStats mine_closed_concepts(const std::vector<Quadruple>& base, const MiningOptions& options,
                                 ConceptSink& sink) {
  return mine(base, nullptr, options, sink);
}

MiningStats mine_closed_concepts(std::vector<Quadruple>&& base, const MiningOptions& options, ConceptSink& sink) {
  MiningStats stats = mine(base, &base, options, sink);
  std::vector<Quadruple>().swap(base);
  return stats;
}

}  // namespace quadmine_closed
