/*
 * Runs the miner inside a host process and gathers its concepts in one flat table. Both entry
 * points wrap a local table in an output object, pass it to run_mining and return the table; they
 * differ in whether the records come from a vector or from a walk. Each concept handed to the
 * output is appended to the table, while polls and the stop flag go through the same object to the
 * host. Sorting is a separate step on a finished table.
 */
#include "in_process_runs.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "quadmine/run.h"

namespace {

// A run's output inside the host: the concepts kept in a table, the
// messages dropped, polls and the stop flag passed to the host.
class TableOutput : public RunOutput {
 public:
  TableOutput(ConceptTable& table, const Poll& poll, std::atomic<bool>* stop)
      : table_(table), poll_(poll), stop_(stop) {}
  void write(std::string_view) override {}
  void flush() override {}
  void warn(std::string_view) override {}
  void add(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
           std::span<const int32_t> values, uint64_t absent) override {
    table_.add(users, tags, resources, values, absent);
  }
  void poll() override { poll_(); }
  std::atomic<bool>* stop_flag() override { return stop_; }
  bool process_goes_on() const override { return true; }

 private:
  // The table and the poll are held by reference, so an output must not outlive the call that made
  // it.
  ConceptTable& table_;
  const Poll& poll_;
  std::atomic<bool>* stop_;
};

}  // namespace

std::span<const int32_t> ConceptTable::set(size_t i, size_t k) const {
  const int64_t begin = bounds[4 * i + k];
  const int64_t end = bounds[4 * i + k + 1];
  return {ids.data() + begin, static_cast<size_t>(end - begin)};
}

void ConceptTable::add(std::span<const int32_t> users, std::span<const int32_t> tags,
                       std::span<const int32_t> resources, std::span<const int32_t> values,
                       uint64_t absent_tuples) {
  // On an empty table, the sets {1,2}, {3}, {5}, {4,6} give ids 1 2 3 5 4 6 and bounds 0 2 3 4 6.
  // An empty set repeats the last bound. The spans must not point into this table's own ids, which
  // may move as they grow.
  for (std::span<const int32_t> s : {users, tags, resources, values}) {
    ids.insert(ids.end(), s.begin(), s.end());
    bounds.push_back(static_cast<int64_t>(ids.size()));
  }
  absent.push_back(absent_tuples);
}

ConceptTable run_in_process(const std::vector<quadmine_closed::Quadruple>& base, const RunRequest& request,
                            const Poll& poll, std::atomic<bool>* stop) {
  ConceptTable table;
  TableOutput output(table, poll, stop);
  run_mining(request, RunBase{nullptr, "DataFrame", &base}, output, fast_pipeline(), clock_ms());
  return table;
}

ConceptTable run_walk_in_process(const quadmine_closed::RecordWalk& walk, const RunRequest& request,
                                 const Poll& poll, std::atomic<bool>* stop) {
  ConceptTable table;
  TableOutput output(table, poll, stop);
  run_mining(request, RunBase{nullptr, "DataFrame", nullptr, &walk}, output, fast_pipeline(), clock_ms());
  return table;
}

void sort_concepts(ConceptTable& table) {
  // Indexes are sorted rather than concepts, whose sets vary in length and lie packed in one
  // array.
  std::vector<size_t> order(table.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < 4; ++k) {
      const std::span<const int32_t> x = table.set(a, k);
      const std::span<const int32_t> y = table.set(b, k);
      // The first dimension that differs decides, so both directions are tested before moving on
      // to the next; {1} comes before {1,2}, and {1,2} before {1,3}.
      if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())) return true;
      if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end())) return false;
    }
    return false;
  });
  // Built apart from the old table, since the spans passed to add point into the ids being
  // reordered.
  ConceptTable sorted;
  sorted.ids.reserve(table.ids.size());
  sorted.bounds.reserve(table.bounds.size());
  for (size_t i : order) {
    sorted.add(table.set(i, 0), table.set(i, 1), table.set(i, 2), table.set(i, 3), table.absent[i]);
  }
  table = std::move(sorted);
}
