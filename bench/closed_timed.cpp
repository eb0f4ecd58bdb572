// closed_timed BASE U T R D [--threads N] [--shard K/N] [-o FILE]
//
// Runs the exact mode's core on BASE (four integers per line, any order)
// and prints the number of closed concepts and the time of each stage.
// Records go to FILE, one per line as "u,u;t;r,r;d" (ids in ascending
// order), or nowhere when -o is not given.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "closed/closed_miner.h"

namespace {

class FileSink : public quadmine_closed::ConceptSink {
 public:
  explicit FileSink(std::FILE* f) : file_(f) {}
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d) override {
    if (file_ == nullptr) return;
    const std::span<const int32_t> sets[4] = {u, t, r, d};
    for (int k = 0; k < 4; ++k) {
      for (size_t i = 0; i < sets[k].size(); ++i) {
        std::fprintf(file_, i == 0 ? "%d" : ",%d", sets[k][i]);
      }
      std::fputc(k == 3 ? '\n' : ';', file_);
    }
  }

 private:
  std::FILE* file_;
};

// Four integers per line; the rest of a line is ignored, like lines with
// fewer than four numbers.
bool read_base(const char* path, std::vector<quadmine_closed::Quadruple>& base) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  std::string text;
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return false;
  const char* p = text.c_str();
  while (*p != '\0') {
    int32_t field[4];
    int got = 0;
    while (got < 4) {
      while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
      if (*p != '-' && (*p < '0' || *p > '9')) break;
      char* end = nullptr;
      field[got++] = static_cast<int32_t>(std::strtol(p, &end, 10));
      p = end;
    }
    if (got == 4) base.push_back({field[0], field[1], field[2], field[3]});
    while (*p != '\0' && *p != '\n') ++p;
    if (*p == '\n') ++p;
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: closed_timed BASE U T R D [--threads N] [--shard K/N] [-o FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  quadmine_closed::MiningOptions options;
  options.minimum = {std::atol(argv[2]), std::atol(argv[3]), std::atol(argv[4]), std::atol(argv[5])};
  const char* output = nullptr;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      options.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shard") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d/%d", &options.shard_index, &options.shard_count) != 2) return usage();
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      return usage();
    }
  }
  const std::string problem = quadmine_closed::check_mining_options(options);
  if (!problem.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", problem.c_str());
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  std::vector<quadmine_closed::Quadruple> base;
  if (!read_base(argv[1], base)) {
    std::fprintf(stderr, "ERROR: cannot read %s\n", argv[1]);
    return 1;
  }
  const double read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::FILE* out = nullptr;
  if (output != nullptr && (out = std::fopen(output, "w")) == nullptr) {
    std::fprintf(stderr, "ERROR: cannot write %s\n", output);
    return 1;
  }
  FileSink sink(out);
  const quadmine_closed::MiningStats stats = quadmine_closed::mine_closed_concepts(base, options, sink);
  if (out != nullptr && std::fclose(out) != 0) {
    std::fprintf(stderr, "ERROR: cannot write %s\n", output);
    return 1;
  }
  std::printf("lines %zu distinct %llu kept %llu\n", base.size(),
              static_cast<unsigned long long>(stats.distinct_quadruples),
              static_cast<unsigned long long>(stats.kept_quadruples));
  std::printf("concepts %llu nodes %llu rejected %llu units %llu\n", static_cast<unsigned long long>(stats.concepts),
              static_cast<unsigned long long>(stats.nodes), static_cast<unsigned long long>(stats.rejected),
              static_cast<unsigned long long>(stats.units));
  std::printf("seconds read %.3f reduce %.3f mine %.3f\n", read_seconds, stats.reduce_seconds, stats.mine_seconds);
  return 0;
}
