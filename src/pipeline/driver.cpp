#include "pipeline/driver.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/result_format.h"
#include "run_common/terminal.h"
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

void run_default(const CommandLine& line, const Pipeline& pipeline, float start_ms) {
  const RunRequest& request = line.request;
  fp = line.base;
  nom_base = line.base_name;
  minsupp_u = static_cast<int32_t>(request.minimum[0]);
  minsupp_t = static_cast<int32_t>(request.minimum[1]);
  minsupp_r = static_cast<int32_t>(request.minimum[2]);
  minsupp_d = static_cast<int32_t>(request.minimum[3]);
  if (request.threads > 0) set_phase_threads(request.threads);
  keep_freed_memory();
  phase_progress();  // the progress line's time counts from here
  ResultFile result(request.output);

  print_message("\n\nChargement de la base...");
  load_la_base();
  print_timing("\n\n\nTime for extracting US : ", seconds_since(start_ms));
  print_message("\n\n\tExtraction des Tri-Concepts...Please Wait!\n");
  pipeline.tag_phase();
  print_timing("\n\n\nTime for extracting TS : ", seconds_since(start_ms));
  pipeline.resource_phase();
  pipeline.fourth_phase();
  const float total = seconds_since(start_ms);

  print_text(localized("\n\n********Mnt, l'écriture du résultat********"));
  flush_messages();
  pipeline.selection();
  add_records(result, ens_tc2);
  result.finish();
  print_summary(total, static_cast<int>(ens_tc2.size()));
  result.commit();
  wait_for_key();
}
