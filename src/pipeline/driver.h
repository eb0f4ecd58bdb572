#ifndef QUADMINE_PIPELINE_DRIVER_H_
#define QUADMINE_PIPELINE_DRIVER_H_

// The default run: loading, the three extension phases, selection and
// output, with the timing lines between them.

#include "run_common/command_line.h"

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

// Runs the default run of a checked command line, whose clock started at
// `start_ms`: stores the request in the global store, creates the result's
// temporary file, then loads, mines, writes the result, prints the summary
// and waits for a key. Throws UserError for a malformed base or a result
// that cannot be written; nothing replaces the previous result then.
void run_default(const CommandLine& line, const Pipeline& pipeline, float start_ms);

#endif  // QUADMINE_PIPELINE_DRIVER_H_
