#ifndef QUADMINE_PYTHON_IN_PROCESS_RUNS_H_
#define QUADMINE_PYTHON_IN_PROCESS_RUNS_H_

// Both modes run inside a host process (the Python package): on a base in
// memory, with the concepts kept in memory, printing nothing, and stoppable
// by the host.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "closed/closed_miner.h"
#include "run_common/run_request.h"

// Concepts, compact: concept i's users are ids[bounds[4i] .. bounds[4i+1]),
// its tags the next range, then its resources and values; absent[i] is the
// number of tuples of its box missing from the base (noise tolerance).
struct ConceptTable {
  std::vector<int32_t> ids;
  std::vector<int64_t> bounds{0};
  std::vector<uint64_t> absent;

  size_t size() const { return (bounds.size() - 1) / 4; }
  // The ids of dimension k (0 users .. 3 values) of concept i.
  std::span<const int32_t> set(size_t i, size_t k) const;
  void add(std::span<const int32_t> users, std::span<const int32_t> tags,
           std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent_tuples = 0);
};

// Called by a run every so often, on the thread that runs it; throwing
// from it stops the run, which then throws that exception.
using Poll = std::function<void()>;

// The concepts of a checked request on `base`, through the program's own
// driver (quadmine/run.h) with an output that keeps them and prints
// nothing: the exact mode's in the miner's order; the default run's (on a
// base sorted as quadmine-prepare sorts base.txt, by resource, value, tag,
// user) in the order of its result file, each set in the order the run
// wrote it. `poll` is called at least every few tenths of a second (in the
// exact mode: at each concept handed over). With `stop` (see
// RunOutput::stop_flag: false at the start, one flag a run), the host
// raises it from any thread as `poll` starts to throw, and every thread of
// the exact mode's search leaves within milliseconds, the run then polling.
// Default runs take turns, a waiting one polling. Throws UserError for a
// malformed base (never, for a prepared one), TemporaryFileError,
// std::bad_alloc, or what `poll` throws.
ConceptTable run_in_process(const std::vector<quadmine_closed::Quadruple>& base, const RunRequest& request,
                            const Poll& poll, std::atomic<bool>* stop = nullptr);

// run_in_process for the exact mode on the records that `walk` walks: a
// projected part (a request with a shard) walks them twice and holds only
// its own (see closed_miner.h), any other run reads them into memory.
ConceptTable run_walk_in_process(const quadmine_closed::RecordWalk& walk, const RunRequest& request,
                                 const Poll& poll, std::atomic<bool>* stop = nullptr);

// Sorts the concepts by their users, then tags, resources and values, each
// compared as a sequence of ids: a total order of distinct concepts that
// does not depend on how the run was split.
void sort_concepts(ConceptTable& table);

#endif  // QUADMINE_PYTHON_IN_PROCESS_RUNS_H_
