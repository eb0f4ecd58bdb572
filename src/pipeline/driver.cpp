#include "pipeline/driver.h"

#include <cstdio>
#include <ctime>

#include "common/result_file.h"
#include "common/terminal.h"
#include "common/text.h"
#include "pipeline/loader.h"
#include "pipeline/phase_settings.h"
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
  std::printf("%s", label);
  std::fflush(stdout);
  print_seconds(seconds);
  std::printf(" secondes");
}

}  // namespace

float clock_ms() { return static_cast<float>(std::clock() / kTicksPerMillisecond); }

Pipeline fast_pipeline() { return {find_ts_v3, find_rs, find_ds, select_results}; }

void run_default(const RunRequest& request, const Pipeline& pipeline, float start_ms) {
  fp = request.base;
  nom_base = request.base_name;
  minsupp_u = request.thresholds[0];
  minsupp_t = request.thresholds[1];
  minsupp_r = request.thresholds[2];
  minsupp_d = request.thresholds[3];
  if (request.threads > 0) set_phase_threads(request.threads);
  phase_progress();  // the progress line's time counts from here
  ResultFile result(request.output);

  std::printf("\n\nChargement de la base...");
  load_la_base();
  print_timing("\n\n\nTime for extracting US : ", seconds_since(start_ms));
  std::printf("\n\n\tExtraction des Tri-Concepts...Please Wait!\n");
  pipeline.tag_phase();
  print_timing("\n\n\nTime for extracting TS : ", seconds_since(start_ms));
  pipeline.resource_phase();
  pipeline.fourth_phase();
  const float total = seconds_since(start_ms);

  print_text(localized("\n\n********Mnt, l'écriture du résultat********"));
  std::fflush(stdout);
  pipeline.selection();
  add_records(result, ens_tc2);
  result.commit();
  print_summary(total, static_cast<int>(ens_tc2.size()));
  wait_for_key();
}
