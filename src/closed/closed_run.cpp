#include "closed/closed_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "closed/closed_miner.h"
#include "run_common/base_reader.h"
#include "common/error.h"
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

 private:
  RunOutput& output_;
};

// The base of the run as the miner takes it: read from the file as quadmine
// reads it, or the records in memory as they are.
const std::vector<quadmine_closed::Quadruple>& base_records(const RunBase& base,
                                                            std::vector<quadmine_closed::Quadruple>& read) {
  if (base.file == nullptr) return *base.records;
  // Room for the most lines the file may hold, taken once; when the system
  // refuses that much at once, the vector grows as it goes instead.
  try {
    read.reserve(most_transactions_left(base.file));
  } catch (const std::bad_alloc&) {
  }
  BaseReader reader(base.file);
  int32_t f[4];
  while (reader.next(f)) read.push_back({f[0], f[1], f[2], f[3]});
  return read;
}

// On POSIX systems this sums the time of all the process's threads: four threads busy for 10 s
// give about 40, against 10 elapsed.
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
    display_.start("Extraction des quadri-concepts fermes", 0);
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
    // Wakes every 100 ms to redraw, or at once when stopping; the mutex is released during each
    // wait, so the destructor can take it.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      // Relaxed loads are enough, since the counters only feed the display and no other data is
      // read on their strength.
      const uint64_t total = progress_.pieces_total.load(std::memory_order_relaxed);
      if (total == 0) continue;
      if (!started_) {
        display_.start("Extraction des quadri-concepts fermes", static_cast<int64_t>(total));
        started_ = true;
      }
      display_.update(static_cast<int64_t>(progress_.pieces_done.load(std::memory_order_relaxed)));
    }
    display_.finish();
  }

  const quadmine_closed::MiningProgress& progress_;
  // Used by the constructor before the thread exists and by the watcher alone afterwards, so it
  // needs no lock.
  Progress display_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  bool stopping_ = false;
  bool started_ = false;
  std::thread watcher_;
};

}  // namespace

void run_closed(const RunRequest& request, const RunBase& base, RunOutput& output) {
  const auto started = std::chrono::steady_clock::now();
  MessagesTo messages(output);
  output.open();

  print_message("\n\nChargement de la base...");
  flush_messages();
  std::vector<quadmine_closed::Quadruple> read;
  const std::vector<quadmine_closed::Quadruple>& records = base_records(base, read);
  print_message("\n\t******Taille de la Base: %zu  ******", records.size());
  print_message("\n\n\tExtraction des quadri-concepts fermes");
  quadmine_closed::MiningOptions options = mining_options(request);
  if (options.shard_count > 1) print_message(" (partie %d sur %d)", options.shard_index, options.shard_count);
  print_message("...\n");
  flush_messages();
  output.poll();

  OutputSink sink(output);
  quadmine_closed::MiningStats stats;
  quadmine_closed::MiningProgress progress;
  options.progress = &progress;
  try {
    ProgressWatch watch(progress, output.progress_stream());
    stats = quadmine_closed::mine_closed_concepts(records, options, sink);
  } catch (const quadmine_closed::TemporaryFileError& e) {
    // The result file is left uncommitted: the previous result stays.
    throw UserError(std::string("\nERROR : Fichier temporaire inutilisable, resultat incomplet : ") + e.what() +
                    "\n");
  }
  output.finish();

  print_message("\n\n**********Nombre de quadri-concepts fermes extraits =  %llu \n"
                "-----------------------------------\n",
                static_cast<unsigned long long>(stats.concepts));
  print_message("\n\n\nTime : ");
  flush_messages();
  print_seconds(static_cast<float>(processor_seconds()));
  print_message(" secondes de processeur, ");
  flush_messages();
  print_seconds(static_cast<float>(elapsed_seconds(started)));
  print_message(" secondes ecoulees\n");
  flush_messages();
  output.commit();
}
