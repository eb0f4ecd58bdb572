#ifndef QUADMINE_QUADMINE_RUN_QUADMINE_H_
#define QUADMINE_QUADMINE_RUN_QUADMINE_H_

// The program `quadmine`: the command line, then the default run or the
// exact mode.

#include "pipeline/driver.h"

// The exit status of a run of the exact mode that --max-concepts or
// --time-limit stopped: its result is written, with the partial mark.
inline constexpr int kPartialResultStatus = 3;

// Runs the whole program on `argv` (program name first), with `pipeline` as
// the default run's stages, and returns the exit status: 0 after a complete
// run or after --help / --version; kPartialResultStatus after a run a limit
// stopped; 1 after a bad command line, a malformed
// base, a result that cannot be written, memory exhaustion or a failed
// write on standard output, each reported by one message.
int run_quadmine(int argc, char** argv, const Pipeline& pipeline);

#endif  // QUADMINE_QUADMINE_RUN_QUADMINE_H_
