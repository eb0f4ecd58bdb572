#ifndef QUADMINE_CLOSED_CLOSED_RUN_H_
#define QUADMINE_CLOSED_CLOSED_RUN_H_

// The exact mode's run: read the base, mine every closed concept, stream
// them into the result file.

#include "run_common/run_output.h"
#include "run_common/run_request.h"

// Runs the exact mode of a checked request on `base` into `output`: opens
// the output, reads the whole base (any line order; a repeated line counts
// once), mines the request's shard with run_threads(request) threads, adds
// the concepts in the miner's order (polling the output at each) and
// commits, printing the loading, enumeration, count and time messages to
// `output`, and the progress on output.progress_stream().
// Throws UserError for a malformed base or a result that cannot be written,
// std::bad_alloc when memory runs out, or what output.poll() throws;
// nothing is committed then.
void run_closed(const RunRequest& request, const RunBase& base, RunOutput& output);

#endif  // QUADMINE_CLOSED_CLOSED_RUN_H_
