#ifndef QUADMINE_CLOSED_INTERNALS_PARALLEL_MINING_H_
#define QUADMINE_CLOSED_INTERNALS_PARALLEL_MINING_H_

// Steps 1 to 4 of the exact mode over every piece of the outer search, on
// one thread or several, the records reaching the sink in search order.

#include <atomic>
#include <cstdint>

#include "closed/closed_miner.h"
#include "closed/internals/part_relation.h"
#include "closed/internals/relation.h"

namespace quadmine_closed {

// Mines every piece of `relation` that belongs to the shard of `options`
// with options.threads threads (the calling thread among them) and hands
// the records within options.constraints' size and area bounds to `sink`
// from the calling thread, in search order, whatever the number of
// threads; with `area_floor` (see SearchBounds), it may leave out any
// concept whose area is at most the floor read when it is met. Adds its
// counters to `stats` and advances options.progress. Throws what the sink
// throws, std::bad_alloc or TemporaryFileError, once every worker has
// ended.
// With `part`, the relation is a projected part's (part_relation.h) and
// only the part's share of step 1 is mined (options.shard_count then 1).
void mine_pieces(const Relation& relation, const MiningOptions& options, const std::atomic<uint64_t>* area_floor,
                 ConceptSink& sink, MiningStats& stats, const SearchPart* part = nullptr);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_PARALLEL_MINING_H_
