#ifndef QUADMINE_QUADMINE_CLOSED_RUN_H_
#define QUADMINE_QUADMINE_CLOSED_RUN_H_

// The exact mode's run: read the base, mine every closed concept, stream
// them into the result file.

#include "run_common/run_output.h"
#include "run_common/run_request.h"

// Runs the exact mode of a checked request on `base` into `output` (with
// --summary: the K concepts chosen, of the mining or of --candidates, and
// the coverage printed; at a limit: the concepts found so far and the
// partial mark, output.partial() then true; an ordinary run that finds
// nothing warns of the largest sets reachable): opens
// the output, reads the whole base (any line order; a repeated line counts
// once; a base read from a file or a pipe fingerprinted as read and handed
// to output.mark_base() before the first concept; a projected part of
// --shard, see closed_miner.h, reads a base file that can be read again,
// or a walk, twice, keeping only its own records, fingerprints the first
// reading and prints the base's size once it has mined), mines the
// request's shard with run_threads(request) threads, adds
// the concepts in the miner's order (polling the output at each) and
// commits, printing the loading, enumeration, count and time messages to
// `output`, and the progress on output.progress_stream().
// Throws UserError for a malformed base or a result that cannot be written,
// std::bad_alloc when memory runs out, or what output.poll() throws (polled
// too when the host raises output.stop_flag(), which stops the mining's
// threads at once); nothing is committed then.
void run_closed(const RunRequest& request, const RunBase& base, RunOutput& output);

// Runs --explore of a checked request on `base`: reads the base, counts the
// concepts of the grid of small minimum sizes (closed/explore.h) with
// run_threads(request) threads side by side and prints the table to
// `output`; writes no result. Throws UserError for a malformed base,
// std::bad_alloc, or TemporaryFileError.
void run_explore(const RunRequest& request, const RunBase& base, RunOutput& output);

#endif  // QUADMINE_QUADMINE_CLOSED_RUN_H_
