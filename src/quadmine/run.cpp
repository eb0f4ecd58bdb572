/*
 * Hands each request to one of three runs, whose exceptions pass through to the caller.
 */
#include "quadmine/run.h"

#include "quadmine/closed_run.h"

void run_mining(const RunRequest& request, const RunBase& base, RunOutput& output, const Pipeline& pipeline,
                float start_ms) {
  // Tested first, so explore wins over closed.
  if (request.explore) {
    run_explore(request, base, output);
  } else if (request.closed) {
    run_closed(request, base, output);
  } else {
    run_default(request, base, output, pipeline, start_ms);
  }
}
