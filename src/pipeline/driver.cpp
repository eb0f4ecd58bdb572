#include "pipeline/driver.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "run_common/text.h"
#include "pipeline/loader.h"
#include "pipeline/internals/phase_settings.h"
#include "pipeline/phases.h"
#include "pipeline/result_output.h"
#include "pipeline/selection.h"
#include "pipeline/store.h"

namespace {

// Processor time in whole milliseconds, whatever the clock's tick rate: the
// times are printed at that resolution, so a run faster than 1 ms shows 0.
constexpr std::clock_t kTicksPerMillisecond = CLOCKS_PER_SEC / 1000 > 0 ? CLOCKS_PER_SEC / 1000 : 1;

// The stages share the process-wide store, so default runs take turns; a
// run waiting for its turn can still be stopped by its output's poll.
class StoreTurn {
 public:
  explicit StoreTurn(RunOutput& output) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!freed_.wait_for(lock, std::chrono::milliseconds(50), [] { return !busy_; })) {
      lock.unlock();
      output.poll();
      lock.lock();
    }
    busy_ = true;
  }
  ~StoreTurn() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
    }
    freed_.notify_one();
  }
  StoreTurn(const StoreTurn&) = delete;
  StoreTurn& operator=(const StoreTurn&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline std::condition_variable freed_;
  static inline bool busy_ = false;
};

// The run's progress display, in place for the run's lifetime.
struct PhaseProgressScope {
  explicit PhaseProgressScope(Progress& progress) { set_phase_progress(&progress); }
  ~PhaseProgressScope() { set_phase_progress(nullptr); }
  PhaseProgressScope(const PhaseProgressScope&) = delete;
  PhaseProgressScope& operator=(const PhaseProgressScope&) = delete;
};

// The store starts empty; a process that goes on after the run empties it
// again, however the run ends (the program's exit frees it at once).
struct StoreScope {
  explicit StoreScope(bool empty_after) : empty_after_(empty_after) { reset_store(); }
  ~StoreScope() {
    if (empty_after_) reset_store();
  }
  StoreScope(const StoreScope&) = delete;
  StoreScope& operator=(const StoreScope&) = delete;
  bool empty_after_;
};

float seconds_since(float start_ms) { return (clock_ms() - start_ms) / 1000.0f; }

void print_timing(const char* label, float seconds) {
  print_message("%s", label);
  flush_messages();
  print_seconds(seconds);
  print_message(" secondes");
}

// Each phase builds indexes of hundreds of megabytes over millions of
// concepts and frees them at its end. Served by mmap, every one of them is
// handed back to the system and faulted in again, page by page, by the
// next phase: a third of a run on a base of millions of one-line runs. From
// the heap, and with the heap not trimmed, the next phase reuses the pages.
void keep_freed_memory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT32_MAX);
#endif
}

}  // namespace

float clock_ms() { return static_cast<float>(std::clock() / kTicksPerMillisecond); }

Pipeline fast_pipeline() { return {find_ts_v3, find_rs, find_ds, select_results}; }

void run_default(const RunRequest& request, const RunBase& base, RunOutput& output, const Pipeline& pipeline,
                 float start_ms) {
  const StoreTurn turn(output);
  MessagesTo messages(output);
  Progress progress(output.progress_stream());  // the progress line's time counts from here
  progress.set_poll([&output] { output.poll(); });
  const PhaseProgressScope progress_scope(progress);
  const StoreScope store(output.process_goes_on());
  fp = base.file;
  nom_base = base.name;
  minsupp_u = static_cast<int32_t>(request.minimum[0]);
  minsupp_t = static_cast<int32_t>(request.minimum[1]);
  minsupp_r = static_cast<int32_t>(request.minimum[2]);
  minsupp_d = static_cast<int32_t>(request.minimum[3]);
  set_phase_threads(run_threads(request));
  // The program ends with the run; a host process keeps its own heap policy.
  if (!output.process_goes_on()) keep_freed_memory();
  output.open();

  print_message("\n\nChargement de la base...");
  if (base.file != nullptr) {
    load_la_base();
  } else {
    const std::vector<quadmine_closed::Quadruple>& records = *base.records;
    load_transactions(records.size(), [&records](std::size_t i, int32_t fields[4]) {
      const quadmine_closed::Quadruple& q = records[i];
      fields[0] = q.user;
      fields[1] = q.tag;
      fields[2] = q.resource;
      fields[3] = q.value;
    });
  }
  print_timing("\n\n\nTime for extracting US : ", seconds_since(start_ms));
  print_message("\n\n\tExtraction des Tri-Concepts...Please Wait!\n");
  output.poll();
  pipeline.tag_phase();
  print_timing("\n\n\nTime for extracting TS : ", seconds_since(start_ms));
  output.poll();
  pipeline.resource_phase();
  output.poll();
  pipeline.fourth_phase();
  const float total = seconds_since(start_ms);

  print_text(localized("\n\n********Mnt, l'écriture du résultat********"));
  flush_messages();
  output.poll();
  pipeline.selection();
  for (const TriConcept& c : ens_tc2) output.add(c.U, c.T, c.R, c.D, 0);
  output.finish();
  print_summary(total, static_cast<int>(ens_tc2.size()));
  output.commit();
  output.wait_for_key();
}
