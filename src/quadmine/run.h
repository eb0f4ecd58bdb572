#ifndef QUADMINE_QUADMINE_RUN_H_
#define QUADMINE_QUADMINE_RUN_H_

// The one driver of quadmine's runs, called by the program (run_quadmine.h)
// and the Python package alike: a checked request, its base and an output
// in; the exact mode or the default run out.

#include "pipeline/driver.h"
#include "run_common/run_output.h"
#include "run_common/run_request.h"

// Runs `request` (checked by check_run_request) on `base` into `output`:
// run_explore for --explore, run_closed for the exact mode, otherwise run_default with `pipeline`'s
// stages and its clock started at `start_ms` (clock_ms()). Fails as they
// fail.
void run_mining(const RunRequest& request, const RunBase& base, RunOutput& output, const Pipeline& pipeline,
                float start_ms);

#endif  // QUADMINE_QUADMINE_RUN_H_
