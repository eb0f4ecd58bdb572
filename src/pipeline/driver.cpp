#include "pipeline/driver.h"

#include <cstdio>
#include <ctime>

#include "common/command_line.h"
#include "pipeline/loader.h"
#include "pipeline/phases.h"
#include "common/result_output.h"
#include "pipeline/selection.h"
#include "pipeline/store.h"
#include "common/text.h"

namespace {

// Processor time in whole milliseconds, whatever the clock's tick rate: the
// times are printed at that resolution, so a run faster than 1 ms shows 0.
constexpr std::clock_t kTicksPerMillisecond = CLOCKS_PER_SEC / 1000 > 0 ? CLOCKS_PER_SEC / 1000 : 1;

float clock_ms() { return static_cast<float>(std::clock() / kTicksPerMillisecond); }

float seconds_since(float start_ms) { return (clock_ms() - start_ms) / 1000.0f; }

void print_timing(const char* label, float seconds) {
  std::printf("%s", label);
  std::fflush(stdout);
  print_seconds(seconds);
  std::printf(" secondes");
}

}  // namespace

Pipeline fast_pipeline() { return {find_ts_v3, find_rs, find_ds, select_results}; }

int run_quadmine(int argc, char** argv, const Pipeline& pipeline) {
  const float start = clock_ms();
  detect_console_charset();
  if (!check_input(argv, argc)) return 1;
  try {
    std::printf("\n\nChargement de la base...");
    load_la_base();
    print_timing("\n\n\nTime for extracting US : ", seconds_since(start));
    std::printf("\n\n\tExtraction des Tri-Concepts...Please Wait!\n");
    pipeline.tag_phase();
    print_timing("\n\n\nTime for extracting TS : ", seconds_since(start));
    pipeline.resource_phase();
    pipeline.fourth_phase();
    const float total = seconds_since(start);

    print_text(localized("\n\n********Mnt, l'écriture du résultat********"));
    std::fflush(stdout);
    pipeline.selection();
    write_result_file(kResultFileName, ens_tc2);
    print_summary(total, static_cast<int>(ens_tc2.size()));
  } catch (const UserError& error) {
    print_text(error.what());
    std::fflush(stdout);
    return 1;
  }
  wait_for_key();
  return 0;
}
