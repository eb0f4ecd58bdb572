#ifndef QUADMINE_CLOSED_CLOSED_RUN_H_
#define QUADMINE_CLOSED_CLOSED_RUN_H_

// The exact mode's run: read the base, mine every closed concept, stream
// them into the result file.

#include <cstdio>

#include "run_common/run_request.h"

// Runs the exact mode of a checked request: creates the result's
// temporary file, reads the whole base from `base` (open, read from where
// it stands; any line order; a repeated line counts once), mines the
// request's shard with run_threads(request) threads,
// writes the concepts in the miner's order and commits the file, printing
// the loading, enumeration, count and time messages on standard output.
// Throws UserError for a malformed base or a result that cannot be written,
// std::bad_alloc when memory runs out; the previous result stays then.
void run_closed(const RunRequest& request, std::FILE* base);

#endif  // QUADMINE_CLOSED_CLOSED_RUN_H_
