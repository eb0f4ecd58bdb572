// closed_timed BASE U T R D [--threads N] [--shard K/N] [--max-sizes U T R D]
//              [--min-area A] [--top K] [--noise EU ET ER ED]
//              [--contiguous GAP] [-o FILE]
//
// Runs the exact mode's core on BASE (read as quadmine reads it, any order)
// and prints the number of closed concepts and the time of each stage;
// --max-sizes, --min-area, --top, --noise and --contiguous as quadmine's
// options.
// Records go to FILE, one per line as "u,u;t;r,r;d" (ids in ascending
// order), or nowhere when -o is not given. With QUADMINE_BENCH_TIMES set,
// the stage times (wall clock) and counts also go to that file as JSON
// (bench/stage_times.h), for bench/bench.py.

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "run_common/base_reader.h"
#include "run_common/command_line.h"
#include "run_common/run_request.h"
#include "common/error.h"
#include "driver_arguments.h"
#include "stage_times.h"

namespace {

// The records' lines, "u,u;t;r,r;d" and a line end; nothing at all for a
// run without -o, whose threads then hand over no bytes.
class LineFormatter : public quadmine_closed::ConceptFormatter {
 public:
  explicit LineFormatter(bool writes) : writes_(writes) {}
  void format(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
              std::span<const int32_t> d, uint64_t /*absent*/, std::string& out) const override {
    if (!writes_) return;
    const std::span<const int32_t> sets[4] = {u, t, r, d};
    char digits[16];
    for (int k = 0; k < 4; ++k) {
      for (size_t i = 0; i < sets[k].size(); ++i) {
        if (i > 0) out.push_back(',');
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, sets[k][i]);
        (void)error;
        out.append(digits, end);
      }
      out.push_back(k == 3 ? '\n' : ';');
    }
  }

 private:
  const bool writes_;
};

// Writes the records' lines to a file, or nowhere without one.
class FileSink : public quadmine_closed::ConceptSink {
 public:
  explicit FileSink(std::FILE* f) : file_(f), lines_(f != nullptr) {}
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d, uint64_t absent) override {
    if (file_ == nullptr) return;
    line_.clear();
    lines_.format(u, t, r, d, absent, line_);
    take_formatted(line_);
  }
  const quadmine_closed::ConceptFormatter* formatter() override { return &lines_; }
  void take_formatted(std::string_view bytes) override {
    if (file_ != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), file_);
  }

 private:
  std::FILE* file_;
  const LineFormatter lines_;
  std::string line_;
};

// The base read as the miner reads it (run_common/base_reader.h); false when it
// cannot be read or a line is malformed, with the reason on standard error.
bool read_base(const char* path, std::vector<quadmine_closed::Quadruple>& base) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  bool read = true;
  try {
    // Room for the most lines the file may hold, taken once; when the system
    // refuses that much at once, the vector grows as it goes instead.
    try {
      base.reserve(most_transactions_left(in));
    } catch (const std::bad_alloc&) {
    }
    BaseReader reader(in);
    int32_t f[4];
    while (reader.next(f)) base.push_back({f[0], f[1], f[2], f[3]});
  } catch (const UserError& error) {
    std::fputs(error.what(), stderr);
    read = false;
  }
  std::fclose(in);
  return read;
}

// The four integers after the option argv[i], i moved past them; false
// when one is not a whole integer.
bool whole_integers(char** argv, int& i, std::optional<std::array<int64_t, 4>>& counts) {
  counts.emplace();
  for (int64_t& count : *counts) {
    if (!whole_integer(argv[++i], count)) return false;
  }
  return true;
}

// The integer after the option argv[i], i moved past it; false when it is
// not a whole integer.
bool next_integer(char** argv, int& i, std::optional<int64_t>& count) {
  count.emplace();
  return whole_integer(argv[++i], *count);
}

int usage() {
  return refuse_command_line(
      "usage: closed_timed BASE U T R D [--threads N] [--shard K/N] [--max-sizes U T R D] [--min-area A] "
      "[--top K] [--noise EU ET ER ED] [--contiguous GAP] [-o FILE]\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  RunRequest request;
  request.closed = true;
  request.threads = 1;  // the benchmark's default: one thread
  for (int k = 0; k < 4; ++k) {
    int32_t minimum = 0;
    if (!parse_threshold(argv[2 + k], minimum)) return usage();
    request.minimum[static_cast<size_t>(k)] = minimum;
  }
  const char* output = nullptr;
  for (int i = 6; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      if (!whole_integer(argv[++i], request.threads)) return usage();
    } else if (std::strcmp(argv[i], "--shard") == 0 && i + 1 < argc) {
      const std::string shard = argv[++i];
      const std::size_t slash = shard.find('/');
      ShardPart& part = request.shard.emplace();
      if (slash == std::string::npos || !whole_integer(shard.substr(0, slash).c_str(), part.index) ||
          !whole_integer(shard.substr(slash + 1).c_str(), part.count)) {
        return usage();
      }
    } else if (std::strcmp(argv[i], "--max-sizes") == 0 && i + 4 < argc) {
      if (!whole_integers(argv, i, request.max_sizes)) return usage();
    } else if (std::strcmp(argv[i], "--noise") == 0 && i + 4 < argc) {
      if (!whole_integers(argv, i, request.noise)) return usage();
    } else if (std::strcmp(argv[i], "--contiguous") == 0 && i + 1 < argc) {
      if (!next_integer(argv, i, request.gap)) return usage();
    } else if (std::strcmp(argv[i], "--min-area") == 0 && i + 1 < argc) {
      if (!next_integer(argv, i, request.min_area)) return usage();
    } else if (std::strcmp(argv[i], "--top") == 0 && i + 1 < argc) {
      if (!next_integer(argv, i, request.top)) return usage();
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      return usage();
    }
  }
  if (const std::optional<RequestProblem> problem = check_run_request(request)) {
    std::fprintf(stderr, "ERROR: %s\n", describe_problem(*problem, request).c_str());
    return 1;
  }
  const quadmine_closed::MiningOptions options = mining_options(request);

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
  // The records are handed over, as quadmine hands them over, so that the
  // peak memory is the program's.
  const size_t lines = base.size();
  const quadmine_closed::MiningStats stats = quadmine_closed::mine_closed_concepts(std::move(base), options, sink);
  if (out != nullptr && std::fclose(out) != 0) {
    std::fprintf(stderr, "ERROR: cannot write %s\n", output);
    return 1;
  }
  std::printf("lines %zu distinct %llu kept %llu\n", lines,
              static_cast<unsigned long long>(stats.distinct_quadruples),
              static_cast<unsigned long long>(stats.kept_quadruples));
  std::printf("concepts %llu nodes %llu rejected %llu units %llu\n", static_cast<unsigned long long>(stats.concepts),
              static_cast<unsigned long long>(stats.nodes), static_cast<unsigned long long>(stats.rejected),
              static_cast<unsigned long long>(stats.units));
  std::printf("seconds read %.3f reduce %.3f mine %.3f\n", read_seconds, stats.reduce_seconds, stats.mine_seconds);
  const StageTime stages[] = {
      {"read", -1, read_seconds}, {"reduce", -1, stats.reduce_seconds}, {"mine", -1, stats.mine_seconds}};
  const StageCount counts[] = {{"lines", lines},
                               {"distinct", stats.distinct_quadruples},
                               {"kept", stats.kept_quadruples},
                               {"concepts", stats.concepts},
                               {"nodes", stats.nodes},
                               {"outer_nodes", stats.outer_nodes},
                               {"rejected", stats.rejected},
                               {"units", stats.units}};
  return write_stage_times(stages, counts) ? 0 : 1;
}
