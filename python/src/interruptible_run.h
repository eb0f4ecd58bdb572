#ifndef QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_
#define QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_

// A mining run called from Python that Ctrl-C can interrupt: the run works
// on a thread of its own while the calling thread answers the
// interpreter's signals.

#include <pybind11/pybind11.h>

#include <atomic>
#include <functional>

#include "in_process_runs.h"

// Runs `work` (which owns what it uses) on a new thread, polling Python's
// signals every few hundredths of a second meanwhile, with the GIL
// released. `work` gets the run's poll and the exact mode's stop flag. When
// a signal handler raises (Ctrl-C: KeyboardInterrupt), the run is told to
// stop (its poll throws, its stop flag is raised), and that exception is
// raised here within a fraction of a second, whether the run has stopped by
// then or not. With `unwanted` (a callable), it is asked too, every quarter
// of a second or so, whether the run is no longer wanted (a Dask task
// cancelled: no signal reaches a worker's thread); when it returns true or
// raises, the run is stopped as for a signal, and its exception
// (RuntimeError for true) is raised. Otherwise returns the run's table or
// throws its failure.
ConceptTable interruptible(std::function<ConceptTable(const Poll&, std::atomic<bool>*)> work,
                           const pybind11::object& unwanted = pybind11::none());

// Stops the runs still going (those that interruptible left to wind down,
// and those of threads no signal reaches) and waits until they and their
// callers have left, since they use process-wide state (the default run's
// store) that the interpreter's exit destroys; registered with atexit. A
// Ctrl-C meanwhile ends the process at once with the status of SIGINT
// (128 + 2).
void wait_for_active_runs();

#endif  // QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_
