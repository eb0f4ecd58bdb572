// quadmine_timed [--threads N] --miner|--reference BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
//
// Runs the miner (--miner: the stages of the quadmine program) or its
// literal reference (--reference: those of quadmine_reference) through the
// same run_quadmine, so standard output and the result file are those of
// the program, and times every stage on its own. As each stage ends it
// writes one line to standard error:
//
//   bench-time STAGE CPU_SECONDS WALL_SECONDS
//
// STAGE is load (start of the run to the start of the tag phase: command
// line and loading, as the program's own US time), tag, resource, fourth,
// select, then write (result file, summary, end of the run). CPU seconds
// come from the processor clock the program's own timing lines use.
// Standard output is line-buffered and flushed after every stage so that a
// run cut short by a time limit still shows how far it got. With
// QUADMINE_BENCH_TIMES set, the same times go to that file as JSON
// (bench/stage_times.h), rewritten after each stage: bench/bench.py reads
// them there. A file that cannot be written fails the run (status 1).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "pipeline/internals/phase_settings.h"
#include "quadmine/run_quadmine.h"
#include "driver_arguments.h"
#include "reference_phases.h"
#include "stage_times.h"

namespace {

using WallClock = std::chrono::steady_clock;

Pipeline inner;
std::clock_t cpu_mark;
WallClock::time_point wall_mark;
std::vector<StageTime> stages;
bool times_written = true;

// Reports the stage that ends now and starts timing the next one.
void stage_done(const char* stage) {
  const std::clock_t cpu = std::clock();
  const WallClock::time_point wall = WallClock::now();
  const StageTime time{stage, static_cast<double>(cpu - cpu_mark) / CLOCKS_PER_SEC,
                       std::chrono::duration<double>(wall - wall_mark).count()};
  std::fflush(stdout);
  std::fprintf(stderr, "bench-time %s %.6f %.6f\n", stage, time.cpu, time.wall);
  stages.push_back(time);
  times_written = write_stage_times(stages, {}) && times_written;
  cpu_mark = std::clock();
  wall_mark = WallClock::now();
}

void timed_tag_phase() {
  stage_done("load");
  inner.tag_phase();
  stage_done("tag");
}

void timed_resource_phase() {
  inner.resource_phase();
  stage_done("resource");
}

void timed_fourth_phase() {
  inner.fourth_phase();
  stage_done("fourth");
}

void timed_selection() {
  inner.selection();
  stage_done("select");
}

int usage() {
  return refuse_command_line(
      "usage: quadmine_timed [--threads N] --miner|--reference BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D\n");
}

}  // namespace

int main(int argc, char** argv) {
  cpu_mark = std::clock();
  wall_mark = WallClock::now();
  // --threads N first: the phases' thread count (default: every core).
  if (argc >= 3 && std::strcmp(argv[1], "--threads") == 0) {
    int64_t threads = 0;
    if (!whole_integer(argv[2], threads)) return usage();
    set_phase_threads(static_cast<int>(threads));
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  if (argc < 2) return usage();
  if (std::strcmp(argv[1], "--miner") == 0) {
    inner = fast_pipeline();
  } else if (std::strcmp(argv[1], "--reference") == 0) {
    inner = reference::literal_pipeline();
  } else {
    return usage();
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Pipeline timed{timed_tag_phase, timed_resource_phase, timed_fourth_phase, timed_selection};
  // The program sees its usual command line: the mode flag is dropped.
  argv[1] = argv[0];
  const int status = run_quadmine(argc - 1, argv + 1, timed);
  stage_done("write");
  return times_written ? status : 1;
}
