#ifndef QUADMINE_CLOSED_CLOSED_RUN_H_
#define QUADMINE_CLOSED_CLOSED_RUN_H_

// The exact mode's run: read the base, mine every closed concept, stream
// them into the result file.

#include "run_common/command_line.h"

// Runs the exact mode of a checked command line: creates the result's
// temporary file, reads the whole base (any line order; a repeated line
// counts once), mines the request's shard with its threads (0: all cores),
// writes the concepts in the miner's order and commits the file, printing
// the loading, enumeration, count and time messages on standard output.
// Throws UserError for a malformed base or a result that cannot be written,
// std::bad_alloc when memory runs out; the previous result stays then.
void run_closed(const RunRequest& request);

#endif  // QUADMINE_CLOSED_CLOSED_RUN_H_
