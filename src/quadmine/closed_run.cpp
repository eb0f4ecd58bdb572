#include "quadmine/closed_run.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "quadmine/candidates.h"
#include "closed/closed_miner.h"
#include "closed/explore.h"
#include "closed/summary.h"
#include "run_common/base_reader.h"
#include "common/error.h"
#include "common/set_identity.h"
#include "run_common/progress.h"
#include "run_common/text.h"

namespace {

// Streams each concept to the run's output as the miner hands it over,
// polling the output at each one.
class OutputSink : public quadmine_closed::ConceptSink {
 public:
  explicit OutputSink(RunOutput& output) : output_(output) {}
  void take(std::span<const int32_t> users, std::span<const int32_t> tags,
            std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) override {
    output_.add(users, tags, resources, values, absent);
    output_.poll();
  }
  const quadmine_closed::ConceptFormatter* formatter() override { return output_.concept_formatter(); }
  void take_formatted(std::string_view bytes) override {
    output_.add_formatted(bytes);
    output_.poll();
  }

 private:
  RunOutput& output_;
};

// The base of the run as the miner takes it: read from the file as quadmine
// reads it (the bytes read extending `fingerprint`, when given), or the
// records in memory as they are.
const std::vector<quadmine_closed::Quadruple>& base_records(const RunBase& base,
                                                            std::vector<quadmine_closed::Quadruple>& read,
                                                            SetFingerprint* fingerprint = nullptr) {
  if (base.file == nullptr && base.records != nullptr) return *base.records;
  if (base.file == nullptr) {
    (*base.walk)([&](const quadmine_closed::Quadruple& q) { read.push_back(q); });
    return read;
  }
  // Room for the most lines the file may hold, taken once; when the system
  // refuses that much at once, the vector grows as it goes instead.
  try {
    read.reserve(most_transactions_left(base.file));
  } catch (const std::bad_alloc&) {
  }
  BaseReader reader(base.file, /*english=*/true, fingerprint);
  int32_t f[4];
  while (reader.next(f)) read.push_back({f[0], f[1], f[2], f[3]});
  return read;
}

// Where the records of the base file start, when the run can read them a
// second time (a regular file, which can seek back): the miner may then
// take the records over, and the hint of an empty result reads them again.
// nullopt for records in memory and for a pipe.
std::optional<off_t> rereadable_start(const RunBase& base) {
  if (base.file == nullptr) return std::nullopt;
  struct stat status;
  if (fstat(fileno(base.file), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  const off_t start = ftello(base.file);
  if (start < 0) return std::nullopt;
  return start;
}

// The walk of a base file for a projected part, which reads it twice
// rather than hold it (see mine_closed_concepts): each walk reads the file
// from `start`, as base_records reads it. The first walk counts the records
// into `records` and extends `fingerprint` with the bytes read, then hands
// the base's fingerprint to output.mark_base(), before any concept.
quadmine_closed::RecordWalk file_walk(std::FILE* file, off_t start, size_t& records, SetFingerprint& fingerprint,
                                      RunOutput& output) {
  return [file, start, &records, &fingerprint, &output,
          walks = 0](const std::function<void(const quadmine_closed::Quadruple&)>& take) mutable {
    if (walks++ > 0 && fseeko(file, start, SEEK_SET) != 0) {
      throw UserError(std::string("\nERROR: the base cannot be read a second time: ") + std::strerror(errno) + "\n");
    }
    BaseReader reader(file, /*english=*/true, walks == 1 ? &fingerprint : nullptr);
    int32_t f[4];
    size_t count = 0;
    while (reader.next(f)) {
      take({f[0], f[1], f[2], f[3]});
      ++count;
    }
    if (walks == 1) {
      records = count;
      fingerprint.end_piece();
      output.mark_base(fingerprint.identity());
    }
  };
}

// A walk of the base's records that counts those of its first walk.
quadmine_closed::RecordWalk counted_walk(const quadmine_closed::RecordWalk& walk, size_t& records) {
  return [&walk, &records, walks = 0](const std::function<void(const quadmine_closed::Quadruple&)>& take) mutable {
    size_t count = 0;
    walk([&](const quadmine_closed::Quadruple& q) {
      take(q);
      ++count;
    });
    if (++walks == 1) records = count;
  };
}

// Whether the run is a projected part that walks its base twice: a part of
// the plain exact mode (with its bounds and --top) whose base is a walk or
// a file that can be read again (`start`, see rereadable_start), and that
// needs no copy of the base for a summary.
bool streams_part(const RunRequest& request, const RunBase& base, const quadmine_closed::MiningOptions& options,
                  const std::optional<off_t>& start) {
  if (options.shard_count == 1 || options.constraints.tolerant() || request.summary || request.candidates) {
    return false;
  }
  if (base.file == nullptr) return base.records == nullptr;
  return start.has_value();
}

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double elapsed_seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Shows the mining's progress on a terminal's standard error from a
// thread of its own, since the miner may run for minutes between two
// records: the pieces of the search done out of all of them.
class ProgressWatch {
 public:
  ProgressWatch(const quadmine_closed::MiningProgress& progress, std::FILE* stream)
      : progress_(progress), display_(stream) {
    if (!display_.enabled()) return;
    display_.start("Mining the closed concepts", 0);
    watcher_ = std::thread([this] { watch(); });
  }
  ~ProgressWatch() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      const uint64_t total = progress_.pieces_total.load(std::memory_order_relaxed);
      if (total == 0) continue;
      if (!started_) {
        display_.start("Mining the closed concepts", static_cast<int64_t>(total));
        started_ = true;
      }
      display_.update(static_cast<int64_t>(progress_.pieces_done.load(std::memory_order_relaxed)));
    }
    display_.finish();
  }

  const quadmine_closed::MiningProgress& progress_;
  Progress display_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool started_ = false;
  std::thread watcher_;
};

// The text of a time limit in the partial mark: its seconds in plain
// decimals, as they were most likely typed (0.5, not 5e-01).
std::string seconds_text(double seconds) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  return error == std::errc() ? std::string(text, end) : std::to_string(seconds);
}

// Ends the output of a run that a limit stopped: the partial mark and a
// warning.
void mark_stopped(const RunRequest& request, const quadmine_closed::MiningStats& stats, RunOutput& output) {
  const std::string limit = stats.stopped == quadmine_closed::StopCause::kMaxConcepts
                                ? "--max-concepts " + std::to_string(*request.max_concepts)
                                : "--time-limit " + seconds_text(*request.time_limit);
  output.mark_partial("stopped by " + limit);
  output.warn("warning: the run stopped at " + limit + ": the result holds " +
              (request.summary ? "the summary of " : "") + "the " + quadmine_closed::grouped(stats.concepts) +
              " concepts found first, in the run's order, and ends with a partial mark (exit status 3)\n");
}

// Chooses the summary of `held`, adds its concepts to the output in the
// order chosen and prints its coverage.
void write_summary(const RunRequest& request, const std::vector<quadmine_closed::Quadruple>& records,
                   const quadmine_closed::MiningStats& stats, const quadmine_closed::StoredConcepts& held,
                   RunOutput& output) {
  const size_t k = static_cast<size_t>(*request.summary);
  std::optional<uint64_t> distinct;
  if (!request.candidates && stats.distinct_quadruples > 0) distinct = stats.distinct_quadruples;
  const quadmine_closed::Summary summary = quadmine_closed::choose_summary(held, k, records, distinct);
  for (size_t i : summary.chosen) {
    output.add(held.set(i, 0), held.set(i, 1), held.set(i, 2), held.set(i, 3), held.absent(i));
  }
  print_message("\n%s", quadmine_closed::format_summary(summary, k).c_str());
}

// Whether an empty result says where to look: a whole run of the plain
// exact mode that nothing stopped.
bool hint_when_empty(const RunRequest& request, const quadmine_closed::MiningStats& stats) {
  return stats.concepts == 0 && stats.stopped == quadmine_closed::StopCause::kNone && !request.shard &&
         !request.noise && !request.max_sizes && !request.min_area && !request.top && !request.gap &&
         !request.candidates;
}

// Runs `mine`, with its failures in the run's terms: a stop raised by the
// host is what the output's poll says it is; a failed temporary file of
// the records is a UserError, the result left uncommitted (the previous
// result stays).
template <class Mine>
quadmine_closed::MiningStats in_run_terms(RunOutput& output, Mine&& mine) {
  try {
    return mine();
  } catch (const quadmine_closed::MiningStopped&) {
    output.poll();
    throw;
  } catch (const quadmine_closed::TemporaryFileError& e) {
    throw UserError(std::string("\nERROR: the temporary file of the records failed, no result written: ") + e.what() +
                    "\n");
  }
}

// Warns of an empty run with the largest sizes a concept of the base has:
// of `records`, or, when the miner took them over (`reread` holds where the
// records start), of the base read again.
void warn_of_empty_run(const quadmine_closed::MinimumSizes& minimum, const RunBase& base,
                       const std::optional<off_t>& reread, const std::vector<quadmine_closed::Quadruple>& records,
                       RunOutput& output) {
  std::vector<quadmine_closed::Quadruple> again;
  if (reread && fseeko(base.file, *reread, SEEK_SET) != 0) {
    throw UserError("\nERROR: the base could not be read again for the hint of an empty result\n");
  }
  const std::vector<quadmine_closed::Quadruple>& all = reread ? base_records(base, again) : records;
  output.warn(quadmine_closed::empty_result_hint(minimum, quadmine_closed::largest_sizes(all),
                                                 base.name != nullptr ? base.name : "BASE"));
}

// The run's closing lines: processor and elapsed seconds since `started`.
void print_times(std::chrono::steady_clock::time_point started) {
  print_message("\n\n\nTime : ");
  flush_messages();
  print_seconds(static_cast<float>(processor_seconds()));
  print_message(" processor seconds, ");
  flush_messages();
  print_seconds(static_cast<float>(elapsed_seconds(started)));
  print_message(" elapsed seconds\n");
  flush_messages();
}

}  // namespace

void run_explore(const RunRequest& request, const RunBase& base, RunOutput& output) {
  MessagesTo messages(output);
  std::vector<quadmine_closed::Quadruple> read;
  const std::vector<quadmine_closed::Quadruple>& records = base_records(base, read);
  quadmine_closed::ExploreOptions options;
  options.threads = run_threads(request);
  print_message("%s", quadmine_closed::format_exploration(quadmine_closed::explore(records, options)).c_str());
  flush_messages();
}

void run_closed(const RunRequest& request, const RunBase& base, RunOutput& output) {
  const auto started = std::chrono::steady_clock::now();
  MessagesTo messages(output);
  output.open();

  print_message("\n\nLoading the base...");
  flush_messages();
  const std::optional<off_t> start = rereadable_start(base);
  quadmine_closed::MiningOptions options = mining_options(request);
  // A projected part reads the base as it mines (and marks the base once
  // it has read it once, before any concept); any other run reads it into
  // memory first.
  const bool streamed_part = streams_part(request, base, options, start);
  size_t walked = 0;
  std::vector<quadmine_closed::Quadruple> read;
  // The result names the base it was mined from, fingerprinted as read
  // (a file or a pipe alike), so that quadmine-label can tell its set.
  SetFingerprint fingerprint;
  const std::vector<quadmine_closed::Quadruple>& records =
      streamed_part ? read : base_records(base, read, &fingerprint);
  if (base.file != nullptr && !streamed_part) {
    fingerprint.end_piece();
    output.mark_base(fingerprint.identity());
  }
  if (!streamed_part) print_message("\n\tBase size: %zu records", records.size());
  // Nothing after the mining reads the records but --summary and the hint
  // of an empty result: without the first, and when the second can read
  // the file again, the miner takes them over and gives their memory back
  // as it lays out its relation.
  const bool hand_over = start && !request.summary && !streamed_part;
  print_message("\n\n\tMining the closed concepts");
  if (options.shard_count > 1) print_message(" (shard %d of %d)", options.shard_index, options.shard_count);
  print_message("...\n");
  flush_messages();
  output.poll();
  if (request.time_limit) {
    options.limits.deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(*request.time_limit));
  }

  // The concepts stream to the output, or with --summary are held until
  // the choice.
  OutputSink streamed(output);
  quadmine_closed::StoredConcepts held;
  quadmine_closed::ConceptSink& sink =
      request.summary ? static_cast<quadmine_closed::ConceptSink&>(held) : streamed;
  quadmine_closed::MiningStats stats;
  quadmine_closed::MiningProgress progress;
  options.progress = &progress;
  if (request.candidates) {
    if (quadmine_closed::read_candidates(*request.candidates, options.minimum, &held)) {
      output.warn("warning: " + *request.candidates +
                  " is a partial result: its run stopped at a limit, so the summary is of the concepts it holds\n");
    }
    stats.concepts = held.size();
  } else {
    options.stop = output.stop_flag();
    ProgressWatch watch(progress, output.progress_stream());
    stats = in_run_terms(output, [&] {
      if (streamed_part) {
        return quadmine_closed::mine_closed_concepts(
            base.file != nullptr ? file_walk(base.file, *start, walked, fingerprint, output)
                                 : counted_walk(*base.walk, walked),
            options, sink);
      }
      return hand_over ? quadmine_closed::mine_closed_concepts(std::move(read), options, sink)
                       : quadmine_closed::mine_closed_concepts(records, options, sink);
    });
  }
  if (request.summary) write_summary(request, records, stats, held, output);
  if (stats.stopped != quadmine_closed::StopCause::kNone) mark_stopped(request, stats, output);
  output.finish();
  if (hint_when_empty(request, stats)) {
    warn_of_empty_run(options.minimum, base, hand_over ? start : std::nullopt, records, output);
  }

  if (streamed_part) print_message("\n\tBase size: %zu records", walked);
  print_message("\n\nClosed concepts found: %llu\n", static_cast<unsigned long long>(stats.concepts));
  print_times(started);
  output.commit();
}
