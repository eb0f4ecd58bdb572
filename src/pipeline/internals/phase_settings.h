#ifndef QUADMINE_PIPELINE_INTERNALS_PHASE_SETTINGS_H_
#define QUADMINE_PIPELINE_INTERNALS_PHASE_SETTINGS_H_

// What the run sets for the extension phases besides the store: how many
// threads they may use and where they report their progress. Neither ever
// changes what the phases compute.

#include "run_common/progress.h"

// Lets the phases use up to `n` threads (values below 1 count as 1). The
// results are byte-identical whatever `n`. Call before the phases, not
// during one.
void set_phase_threads(int n);

// The number of threads the phases may use: the last value set, or the
// number of CPUs the process may use (usable_cpus()) when none was set.
int phase_threads();

// The progress display the phases report to: the one set below, or else
// one on standard error, shown only when it is a terminal, whose time counts
// from the first call. The phases update it from the calling thread only,
// so its poll (Progress::set_poll) is how a run is stopped inside a phase.
Progress& phase_progress();

// Makes the phases report to `progress` (null: the default above), which
// must outlive its use. Call between runs, not during one.
void set_phase_progress(Progress* progress);

#endif  // QUADMINE_PIPELINE_INTERNALS_PHASE_SETTINGS_H_
