/*
 * Writes stage times and counts as one JSON object to the file QUADMINE_BENCH_TIMES names,
 * replacing its contents on each call.
 */
#include "stage_times.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool write_stage_times(std::span<const StageTime> stages, std::span<const StageCount> counts) {
  const char* path = std::getenv("QUADMINE_BENCH_TIMES");
  // Unset or empty means no file was asked for, which counts as success.
  if (path == nullptr || *path == '\0') return true;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "ERROR: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::fputs("{\"stages\": {", out);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    // Names are written unescaped, so they must hold no quotes or backslashes.
    std::fprintf(out, "%s\"%s\": {", i == 0 ? "" : ", ", stages[i].name);
    // A negative cpu, such as closed_timed's -1, means not measured, and the key is left out.
    if (stages[i].cpu >= 0) std::fprintf(out, "\"cpu\": %.6f, ", stages[i].cpu);
    std::fprintf(out, "\"wall\": %.6f}", stages[i].wall);
  }
  std::fputs("}, \"counts\": {", out);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    std::fprintf(out, "%s\"%s\": %llu", i == 0 ? "" : ", ", counts[i].name,
                 static_cast<unsigned long long>(counts[i].value));
  }
  std::fputs("}}\n", out);
  // Read before fclose, which ends the stream; fclose still runs after an error, and its own flush
  // can fail too.
  const bool written = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "ERROR: cannot write %s\n", path);
    return false;
  }
  return true;
}
