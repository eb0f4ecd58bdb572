#include "common/process_language.h"

#include <atomic>

namespace {

// Read by the terminate handler: a lock-free atomic, as a signal handler
// may read it too.
std::atomic<bool> historical_french{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from the terminate handler");

}  // namespace

void set_process_language(ProcessLanguage language) {
  historical_french.store(language == ProcessLanguage::kHistoricalFrench);
}

ProcessLanguage process_language() {
  return historical_french.load() ? ProcessLanguage::kHistoricalFrench : ProcessLanguage::kEnglish;
}
