#include "in_process_runs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>

#include "common/error.h"
#include "pipeline/driver.h"
#include "pipeline/loader.h"
#include "pipeline/internals/phase_settings.h"
#include "pipeline/store.h"

namespace {

using Clock = std::chrono::steady_clock;

class TableSink : public quadmine_closed::ConceptSink {
 public:
  TableSink(ConceptTable& table, const Poll& poll) : table_(table), poll_(poll) {}

  void take(std::span<const int32_t> users, std::span<const int32_t> tags,
            std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) override {
    table_.add(users, tags, resources, values, absent);
    if ((++calls_ & 63) == 0) {
      const Clock::time_point now = Clock::now();
      if (now >= next_poll_) {
        poll_();
        next_poll_ = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(kPollSeconds));
      }
    }
  }

 private:
  ConceptTable& table_;
  const Poll& poll_;
  uint64_t calls_ = 0;
  Clock::time_point next_poll_ = Clock::now();
};

// Points the C streams at /dev/null for its lifetime. The stream is opened
// once and never closed: the progress display may keep it (see below).
class SilencedStreams {
 public:
  SilencedStreams() : out_(stdout), err_(stderr) {
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) return;
    std::fflush(stdout);
    std::fflush(stderr);
    stdout = sink;
    stderr = sink;
  }
  ~SilencedStreams() {
    stdout = out_;
    stderr = err_;
  }
  SilencedStreams(const SilencedStreams&) = delete;
  SilencedStreams& operator=(const SilencedStreams&) = delete;

 private:
  std::FILE* out_;
  std::FILE* err_;
};

// Empties the global store when a run ends, however it ends.
struct StoreReset {
  StoreReset() { reset_store(); }
  ~StoreReset() { reset_store(); }
  StoreReset(const StoreReset&) = delete;
  StoreReset& operator=(const StoreReset&) = delete;
};

std::mutex default_run_mutex;

}  // namespace

std::span<const int32_t> ConceptTable::set(size_t i, size_t k) const {
  const int64_t begin = bounds[4 * i + k];
  const int64_t end = bounds[4 * i + k + 1];
  return {ids.data() + begin, static_cast<size_t>(end - begin)};
}

void ConceptTable::add(std::span<const int32_t> users, std::span<const int32_t> tags,
                       std::span<const int32_t> resources, std::span<const int32_t> values,
                       uint64_t absent_tuples) {
  for (std::span<const int32_t> s : {users, tags, resources, values}) {
    ids.insert(ids.end(), s.begin(), s.end());
    bounds.push_back(static_cast<int64_t>(ids.size()));
  }
  absent.push_back(absent_tuples);
}

ConceptTable mine_closed_in_process(const std::vector<quadmine_closed::Quadruple>& base,
                                    const quadmine_closed::MiningOptions& options,
                                    const Poll& poll) {
  ConceptTable table;
  TableSink sink(table, poll);
  quadmine_closed::mine_closed_concepts(base, options, sink);
  return table;
}

ConceptTable run_default_in_process(const std::vector<quadmine_closed::Quadruple>& base,
                                    const RunRequest& request, const Poll& poll) {
  std::string text;
  text.reserve(base.size() * 24);
  char number[16];
  for (const quadmine_closed::Quadruple& q : base) {
    const int32_t fields[4] = {q.user, q.tag, q.resource, q.value};
    for (size_t k = 0; k < 4; ++k) {
      const std::to_chars_result end = std::to_chars(number, number + sizeof number, fields[k]);
      text.append(number, end.ptr);
      text.push_back(k == 3 ? '\n' : ' ');
    }
  }

  const std::lock_guard<std::mutex> lock(default_run_mutex);
  StoreReset store;
  // An empty buffer cannot be opened in memory; an empty base is one blank line.
  if (text.empty()) text.push_back('\n');
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  if (file == nullptr) throw std::bad_alloc();
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  nom_base = "DataFrame";
  const std::array<int32_t, 4> thresholds = {
      static_cast<int32_t>(request.minimum[0]), static_cast<int32_t>(request.minimum[1]),
      static_cast<int32_t>(request.minimum[2]), static_cast<int32_t>(request.minimum[3])};
  const int previous_threads = phase_threads();
  if (request.threads > 0) set_phase_threads(request.threads);
  struct ThreadsBack {
    int n;
    ~ThreadsBack() { set_phase_threads(n); }
  } threads_back{previous_threads};

  const Pipeline pipeline = fast_pipeline();
  {
    SilencedStreams silence;
    // The progress display is made on first use and keeps the stream it
    // saw then: made here, it is silent for good.
    phase_progress();
    load_base_file(file, thresholds);
  }
  poll();
  for (void (*stage)() : {pipeline.tag_phase, pipeline.resource_phase, pipeline.fourth_phase,
                          pipeline.selection}) {
    {
      SilencedStreams silence;
      stage();
    }
    poll();
  }

  ConceptTable table;
  for (const TriConcept& c : ens_tc2) {
    table.add({c.U.begin(), c.U.end()}, {c.T.begin(), c.T.end()}, {c.R.begin(), c.R.end()},
              {c.D.begin(), c.D.end()});
  }
  return table;
}

void sort_concepts(ConceptTable& table) {
  std::vector<size_t> order(table.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < 4; ++k) {
      const std::span<const int32_t> x = table.set(a, k);
      const std::span<const int32_t> y = table.set(b, k);
      if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())) return true;
      if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end())) return false;
    }
    return false;
  });
  ConceptTable sorted;
  sorted.ids.reserve(table.ids.size());
  sorted.bounds.reserve(table.bounds.size());
  for (size_t i : order) {
    sorted.add(table.set(i, 0), table.set(i, 1), table.set(i, 2), table.set(i, 3), table.absent[i]);
  }
  table = std::move(sorted);
}
