#ifndef QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_
#define QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_

// A mining run called from Python that Ctrl-C can interrupt: the run works
// on a thread of its own while the calling thread answers the
// interpreter's signals.

#include <functional>

#include "in_process_runs.h"

// Runs `work` (which owns what it uses) on a new thread, polling Python's
// signals every few hundredths of a second meanwhile, with the GIL
// released. When a signal handler raises (Ctrl-C: KeyboardInterrupt), the
// run is told to stop at its next poll, and that exception is raised here
// within a fraction of a second, whether the run has stopped by then or not
// (a run that has not goes on alone until its next poll). Otherwise
// returns the run's table or throws its failure.
ConceptTable interruptible(std::function<ConceptTable(const Poll&)> work);

// Waits for the runs that interruptible left to wind down, since they use
// process-wide state (the default run's store) that the interpreter's exit
// destroys; registered with atexit. A Ctrl-C meanwhile ends the process at
// once with the status of SIGINT (128 + 2).
void wait_for_active_runs();

#endif  // QUADMINE_PYTHON_INTERRUPTIBLE_RUN_H_
