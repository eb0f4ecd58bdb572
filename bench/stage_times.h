#ifndef QUADMINE_BENCH_STAGE_TIMES_H_
#define QUADMINE_BENCH_STAGE_TIMES_H_

// The timed drivers' machine-readable side channel, read by bench/bench.py.
// When the environment variable QUADMINE_BENCH_TIMES names a file, a driver
// writes there one JSON object:
//
//   {"stages": {"load": {"cpu": 0.11, "wall": 0.12}, ...},
//    "counts": {"concepts": 377, ...}}
//
// stages in the order they ran, "cpu" absent where the driver only has a wall
// clock; counts as the driver knows them. A driver rewrites the file after
// each stage, so a run cut short leaves the stages it finished; the file is
// a measurement, not a result, so it is written in place (a reader that
// finds half an object, from a kill during the write, reports no stages).

#include <cstdint>
#include <span>

struct StageTime {
  const char* name;  // a plain identifier: written unescaped
  double cpu;        // seconds; negative when not measured
  double wall;       // seconds
};

struct StageCount {
  const char* name;  // a plain identifier: written unescaped
  std::uint64_t value;
};

// Writes `stages` and `counts` to the file named by QUADMINE_BENCH_TIMES.
// Does nothing and returns true when the variable is unset or empty; returns
// false, with the reason on standard error, when the file cannot be written.
bool write_stage_times(std::span<const StageTime> stages, std::span<const StageCount> counts);

#endif  // QUADMINE_BENCH_STAGE_TIMES_H_
