/*
 * Holds the phases' thread count and progress display in atomics, falling back to defaults when
 * unset.
 */
#include "pipeline/internals/phase_settings.h"

#include <algorithm>
#include <atomic>

#include "common/threads.h"

namespace {

int default_threads() { return usable_cpus(); }

std::atomic<int> threads{0};  // 0: not set
std::atomic<Progress*> run_progress{nullptr};

}  // namespace

// Clamping keeps 0 meaning unset: passing 0 gives one thread, not the default.
void set_phase_threads(int n) { threads.store(std::max(1, n)); }

int phase_threads() {
  const int set = threads.load();
  return set > 0 ? set : default_threads();
}

Progress& phase_progress() {
  if (Progress* progress = run_progress.load()) return *progress;
  // Built once, by the first call finding none set.
  static Progress progress;
  return progress;
}

void set_phase_progress(Progress* progress) { run_progress.store(progress); }
