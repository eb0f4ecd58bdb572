/*
 * Keeps the process-wide thread count and the one progress reporter that the phases share.
 */
#include "pipeline/phase_settings.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// hardware_concurrency may return 0 when the count is unknown; that becomes 1.
int default_threads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

std::atomic<int> threads{0};  // 0: not set

}  // namespace

void set_phase_threads(int n) { threads.store(std::max(1, n)); }

int phase_threads() {
  const int set = threads.load();
  return set > 0 ? set : default_threads();
}

Progress& phase_progress() {
  static Progress progress;
  return progress;
}
