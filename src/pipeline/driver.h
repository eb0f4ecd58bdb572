#ifndef QUADMINE_PIPELINE_DRIVER_H_
#define QUADMINE_PIPELINE_DRIVER_H_

// The default run: loading, the three extension phases, selection and
// output, with the timing lines between them.

#include "run_common/run_output.h"
#include "run_common/run_request.h"

// The stages that differ between the miner and its literal reference build.
struct Pipeline {
  void (*tag_phase)();
  void (*resource_phase)();
  void (*fourth_phase)();
  void (*selection)();
};

// The miner's own stages.
Pipeline fast_pipeline();

// Processor time in whole milliseconds, the origin of the printed times.
float clock_ms();

// Runs the default run of a checked request on `base`, whose clock
// started at `start_ms`, into `output`: waits for its turn (runs in one
// process take turns, polling `output` meanwhile), empties the global store
// and fills it from the request, opens the output, then loads, mines,
// adds the concepts in the result file's order, prints the summary,
// commits and waits for a key. Its messages go to `output` (MessagesTo),
// its progress to a Progress on output.progress_stream() that polls it.
// Throws UserError for a malformed base or a result that cannot be written,
// or what output.poll() throws; nothing is committed then.
void run_default(const RunRequest& request, const RunBase& base, RunOutput& output, const Pipeline& pipeline,
                 float start_ms);

#endif  // QUADMINE_PIPELINE_DRIVER_H_
