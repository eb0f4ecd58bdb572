// quadmine._core: the C++ stages seen from Python. The package's Python
// side (python/quadmine) turns DataFrames into distinct labels and back;
// everything here works on numpy arrays and lists of labels.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <fstream>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/summary.h"
#include "column_coding.h"
#include "common/error.h"
#include "in_process_runs.h"
#include "request_arguments.h"
#include "label/dictionary.h"
#include "label/listing.h"
#include "label/prepared_set.h"
#include "label/result_reader.h"
#include "label/support.h"
#include "prepare/prepare.h"
#include "prepare/timestamp.h"

namespace py = pybind11;

namespace {

using Int64Array = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
using Int32Array = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;

// Runs without the GIL; none of them can be stopped part way.
template <typename Work>
auto without_gil(Work work) {
  py::gil_scoped_release release;
  return work();
}

// A mining run on a thread of its own, so that the thread that called from
// Python can answer a signal (Ctrl-C) at once: the run itself can only stop
// where it polls: a fraction of a second apart in the default run, at each
// concept handed over in the exact mode (which may be seconds apart for a
// task of several threads, and with `top`, only at the end).
struct Run {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<ConceptTable> table;
  std::exception_ptr failure;
  std::atomic<bool> cancelled{false};
};

struct Cancelled {};

// Runs whose caller was interrupted go on until their next poll. They use
// process-wide state (the default run's store) that the interpreter's exit
// destroys, so the exit waits for them; a Ctrl-C meanwhile (an exact run
// with `top` polls only at its end) ends the process at once, with the
// status of SIGINT, rather than let the exit free what they use.
std::mutex active_mutex;
std::condition_variable active_changed;
int active_runs = 0;

void wait_for_active_runs() {
  for (;;) {
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(active_mutex);
      if (active_changed.wait_for(lock, std::chrono::milliseconds(50), [] { return active_runs == 0; })) return;
    }
    if (PyErr_CheckSignals() != 0) {
      PyErr_Clear();
      std::fflush(nullptr);
      std::_Exit(128 + SIGINT);
    }
  }
}

// How often the calling thread looks for a signal while its run works.
constexpr double kPollSeconds = 0.05;

// How long an interrupted caller waits for its run to stop before leaving
// it to wind down alone.
constexpr auto kStopWait = std::chrono::milliseconds(300);

// Runs `work` (which owns what it uses) on a new thread, polling Python's
// signals every kPollSeconds meanwhile. When a signal handler raises (Ctrl-C:
// KeyboardInterrupt), the run is told to stop at its next poll, and that
// exception is raised here within kStopWait, whether the run has stopped by
// then or not. Otherwise returns the run's table or throws its failure.
ConceptTable interruptible(std::function<ConceptTable(const Poll&)> work) {
  auto run = std::make_shared<Run>();
  {
    std::lock_guard<std::mutex> lock(active_mutex);
    ++active_runs;
  }
  std::thread thread;
  try {
    thread = std::thread([run, work = std::move(work)] {
      const Poll poll = [&run] {
        if (run->cancelled.load()) throw Cancelled{};
      };
      std::optional<ConceptTable> table;
      std::exception_ptr failure;
      try {
        table.emplace(work(poll));
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->table = std::move(table);
        run->failure = failure;
        run->done = true;
        run->changed.notify_all();
      }
      std::lock_guard<std::mutex> lock(active_mutex);
      --active_runs;
      active_changed.notify_all();
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(active_mutex);
    --active_runs;
    throw;
  }

  bool interrupted = false;
  bool stopped = true;
  {
    py::gil_scoped_release release;
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(kPollSeconds));
    std::unique_lock<std::mutex> lock(run->mutex);
    while (!run->changed.wait_for(lock, period, [&] { return run->done; })) {
      lock.unlock();
      {
        py::gil_scoped_acquire gil;
        interrupted = PyErr_CheckSignals() != 0;
      }
      lock.lock();
      if (interrupted) {
        run->cancelled = true;
        stopped = run->changed.wait_for(lock, kStopWait, [&] { return run->done; });
        break;
      }
    }
  }
  if (stopped) {
    thread.join();
  } else {
    thread.detach();
  }
  if (interrupted) throw py::error_already_set();
  if (run->failure) std::rethrow_exception(run->failure);
  return std::move(*run->table);
}

// A message of the command-line programs, as a Python exception text:
// without the program's name in front and the line ends around it.
std::string plain_message(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  for (const char* prefix : {"quadmine-prepare: ", "quadmine-label: "}) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) == 0) text.erase(0, p.size());
  }
  return text;
}

// The base of an (n, 4) array. Its data need not be aligned (numpy takes
// an array unpickled from a buffer, as a Dask worker receives the base, at
// whatever address the buffer gives it), so it is copied as bytes.
std::vector<quadmine_closed::Quadruple> quadruples_of(const Int32Array& array) {
  if (array.ndim() != 2 || array.shape(1) != 4) throw py::value_error("a base is an (n, 4) array");
  std::vector<quadmine_closed::Quadruple> base(static_cast<size_t>(array.shape(0)));
  const auto* data = static_cast<const unsigned char*>(static_cast<const void*>(array.data()));
  int32_t row[4];
  for (size_t i = 0; i < base.size(); ++i) {
    std::memcpy(row, data + i * sizeof(row), sizeof(row));
    base[i] = {row[0], row[1], row[2], row[3]};
  }
  return base;
}

Int32Array array_of(const std::vector<quadmine_closed::Quadruple>& base) {
  Int32Array array({static_cast<py::ssize_t>(base.size()), py::ssize_t{4}});
  int32_t* data = array.mutable_data();
  for (size_t i = 0; i < base.size(); ++i) {
    data[4 * i] = base[i].user;
    data[4 * i + 1] = base[i].tag;
    data[4 * i + 2] = base[i].resource;
    data[4 * i + 3] = base[i].value;
  }
  return array;
}

// Pages that the C++ stages freed go back to the system, where the C
// library allows it: the result's Python objects come from the
// interpreter's own arenas and would not reuse them, so without this they
// would stack on top of memory no longer used (a run's freed heap, and the
// arena of the thread it ran on).
void return_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// A numpy array that takes over `values` without copying them.
template <typename T>
py::array_t<T> adopted(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// The table as (ids, bounds, absent), its ids and bounds taken over.
py::tuple table_to_python(ConceptTable&& table) {
  Int64Array absent(static_cast<py::ssize_t>(table.absent.size()));
  std::transform(table.absent.begin(), table.absent.end(), absent.mutable_data(), [](uint64_t n) {
    return static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX));
  });
  py::array_t<int32_t> ids = adopted(std::move(table.ids));
  py::array_t<int64_t> bounds = adopted(std::move(table.bounds));
  table = ConceptTable();
  return py::make_tuple(ids, bounds, absent);
}

// The table of (ids, bounds) and, when given, the absent tuples of each
// concept (else 0). Throws ValueError when they do not make a table.
ConceptTable table_from_python(const Int32Array& ids, const Int64Array& bounds,
                               const std::optional<Int64Array>& absent = std::nullopt) {
  ConceptTable table;
  table.ids.assign(ids.data(), ids.data() + ids.size());
  table.bounds.assign(bounds.data(), bounds.data() + bounds.size());
  if (absent) {
    table.absent.assign(absent->data(), absent->data() + absent->size());
  } else if (!table.bounds.empty()) {
    table.absent.assign((table.bounds.size() - 1) / 4, 0);
  }
  if (table.bounds.empty() || (table.bounds.size() - 1) % 4 != 0 || table.bounds.front() != 0 ||
      table.bounds.back() != static_cast<int64_t>(table.ids.size()) ||
      !std::is_sorted(table.bounds.begin(), table.bounds.end()) || table.absent.size() != table.size()) {
    throw py::value_error("malformed concept table");
  }
  return table;
}

std::optional<TimeGrain> grain_of(const std::optional<std::string>& time) {
  if (!time) return std::nullopt;
  const std::optional<TimeGrain> grain = parse_time_grain(*time);
  if (!grain) throw py::value_error("time must be year, month, week, day or hour, not '" + *time + "'");
  return grain;
}

// An object array of `n` elements, each set by `element(i)` to a new
// reference.
template <typename Element>
py::array object_array(size_t n, Element element) {
  py::array array(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
  auto** data = static_cast<PyObject**>(array.mutable_data());
  for (size_t i = 0; i < n; ++i) {
    PyObject* previous = data[i];
    data[i] = element(i);
    Py_XDECREF(previous);
  }
  return array;
}

py::str text_object(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}

// Concepts as numpy arrays, read in place: ids and bounds as in a
// ConceptTable, absent one count per concept.
struct TableView {
  std::span<const int32_t> ids;
  std::span<const int64_t> bounds;
  std::span<const int64_t> absent;

  size_t size() const { return (bounds.size() - 1) / 4; }
  std::span<const int32_t> set(size_t i, size_t k) const {
    const int64_t begin = bounds[4 * i + k];
    return ids.subspan(static_cast<size_t>(begin), static_cast<size_t>(bounds[4 * i + k + 1] - begin));
  }
};

// Throws ValueError when the arrays do not make a table.
TableView view_of(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent) {
  TableView view{{ids.data(), static_cast<size_t>(ids.size())},
                 {bounds.data(), static_cast<size_t>(bounds.size())},
                 {absent.data(), static_cast<size_t>(absent.size())}};
  if (view.bounds.empty() || (view.bounds.size() - 1) % 4 != 0 || view.bounds.front() != 0 ||
      view.bounds.back() != static_cast<int64_t>(view.ids.size()) ||
      !std::is_sorted(view.bounds.begin(), view.bounds.end()) || view.absent.size() != view.size()) {
    throw py::value_error("malformed concept table");
  }
  return view;
}

// The result DataFrame's columns as two blocks, made once and never copied:
// a (4, n) object array of the label lists and a (6, n) int64 array of the
// four sizes, the area and the absent tuples.
py::tuple frame_columns(const Int32Array& ids_array, const Int64Array& bounds_array, const Int64Array& absent_array,
                        const std::array<py::list, 4>& labels,
                        const std::array<std::optional<Int64Array>, 4>& ranks) {
  const TableView table = view_of(ids_array, bounds_array, absent_array);
  const size_t n = table.size();
  return_free_memory();
  std::array<std::vector<int64_t>, 4> rank;
  for (size_t k = 0; k < 4; ++k) {
    const size_t count = labels[k].size();
    if (ranks[k]) {
      if (static_cast<size_t>(ranks[k]->size()) != count) throw py::value_error("ranks and labels differ in size");
      rank[k].assign(ranks[k]->data(), ranks[k]->data() + count);
    } else {
      rank[k].resize(count);
      for (size_t c = 0; c < count; ++c) rank[k][c] = static_cast<int64_t>(c);
    }
  }
  const auto rows = static_cast<py::ssize_t>(n);
  py::array sets(py::dtype("O"), std::vector<py::ssize_t>{4, rows});
  Int64Array counts(std::vector<py::ssize_t>{6, rows});
  auto** set_out = static_cast<PyObject**>(sets.mutable_data());
  int64_t* count_out = counts.mutable_data();
  std::vector<int32_t> scratch;
  for (size_t k = 0; k < 4; ++k) {
    PyObject* const list = labels[k].ptr();
    const int64_t count = static_cast<int64_t>(labels[k].size());
    for (size_t i = 0; i < n; ++i) {
      const std::span<const int32_t> set = table.set(i, k);
      scratch.assign(set.begin(), set.end());
      for (int32_t code : scratch) {
        if (code < 1 || code > count) throw py::value_error("a code outside its labels");
      }
      const auto by_rank = [&](int32_t a, int32_t b) {
        return rank[k][static_cast<size_t>(a - 1)] < rank[k][static_cast<size_t>(b - 1)];
      };
      if (!std::is_sorted(scratch.begin(), scratch.end(), by_rank)) {
        std::sort(scratch.begin(), scratch.end(), by_rank);
      }
      PyObject* out = PyList_New(static_cast<Py_ssize_t>(scratch.size()));
      if (out == nullptr) throw py::error_already_set();
      for (size_t j = 0; j < scratch.size(); ++j) {
        PyObject* label = PyList_GET_ITEM(list, scratch[j] - 1);
        Py_INCREF(label);
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(j), label);
      }
      PyObject*& slot = set_out[k * n + i];
      Py_XDECREF(slot);
      slot = out;
      count_out[k * n + i] = static_cast<int64_t>(scratch.size());
    }
  }
  for (size_t i = 0; i < n; ++i) {
    count_out[4 * n + i] = count_out[i] * count_out[n + i] * count_out[2 * n + i] * count_out[3 * n + i];
    count_out[5 * n + i] = table.absent[i];
  }
  return py::make_tuple(sets, counts);
}

// The rows of each distinct quadruple, as an array.
template <typename Rows>
Int64Array rows_array(const Rows& rows) {
  Int64Array array(static_cast<py::ssize_t>(rows.size()));
  std::transform(rows.begin(), rows.end(), array.mutable_data(), [](uint64_t n) {
    return static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX));
  });
  return array;
}

py::tuple code_table_columns(const std::array<std::vector<std::string>, 4>& texts,
                             const std::array<Int64Array, 4>& rows,
                             const std::optional<Int64Array>& value_seconds,
                             const std::optional<std::string>& time, const py::object& max_periods) {
  const std::optional<TimeGrain> grain = grain_of(time);
  const uint64_t most_periods = periods_argument(max_periods);
  std::array<DistinctColumn, 4> columns;
  for (size_t k = 0; k < 4; ++k) {
    if (rows[k].size() != rows[0].size()) throw py::value_error("columns of different lengths");
    columns[k].texts = texts[k];
    columns[k].rows = {rows[k].data(), static_cast<size_t>(rows[k].size())};
    const size_t count = (k == 3 && value_seconds) ? static_cast<size_t>(value_seconds->size())
                                                    : texts[k].size();
    for (int64_t r : columns[k].rows) {
      if (r < 0 || static_cast<size_t>(r) >= count) throw py::value_error("a row index outside its labels");
    }
  }
  if (value_seconds) {
    if (!grain) throw py::value_error("instants need a time grain");
    columns[3].seconds.assign(value_seconds->data(), value_seconds->data() + value_seconds->size());
  }
  CodedColumns coded = without_gil([&] { return code_columns(columns, grain, most_periods); });
  return_free_memory();
  py::list labels;
  py::list first;
  for (size_t k = 0; k < 4; ++k) {
    py::list texts_k(coded.labels[k].size());
    for (size_t c = 0; c < coded.labels[k].size(); ++c) texts_k[c] = text_object(coded.labels[k][c]);
    labels.append(texts_k);
    Int64Array f(static_cast<py::ssize_t>(coded.first_label[k].size()));
    std::copy(coded.first_label[k].begin(), coded.first_label[k].end(), f.mutable_data());
    first.append(f);
  }
  return py::make_tuple(array_of(coded.quadruples), labels, first, rows_array(coded.rows));
}

py::tuple prepare_file(const std::string& path, bool csv, const std::string& separator, bool header,
                       const std::array<std::string, 4>& columns, const std::optional<std::string>& time,
                       const py::object& max_periods) {
  PrepareOptions options;
  options.max_periods = periods_argument(max_periods);
  options.time_option = "time";
  options.max_periods_option = "max_periods=N";
  options.inputs = {path};
  options.format.csv = csv;
  if (separator.size() != 1) throw py::value_error("a separator is one byte");
  options.format.separator = separator[0];
  options.header = header;
  options.columns = columns;
  options.time = grain_of(time);
  PreparedRecords prepared = without_gil([&] { return prepare_records(options); });
  std::vector<quadmine_closed::Quadruple> base;
  base.reserve(prepared.quadruples.size());
  for (const CodedQuadruple& q : prepared.quadruples) {
    base.push_back({static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1]),
                    static_cast<int32_t>(q[2]), static_cast<int32_t>(q[3])});
  }
  py::list labels;
  for (size_t k = 0; k < 4; ++k) {
    py::list texts_k(prepared.labels[k].size());
    for (size_t c = 0; c < prepared.labels[k].size(); ++c) texts_k[c] = text_object(prepared.labels[k][c]);
    labels.append(texts_k);
  }
  return py::make_tuple(array_of(base), labels, rows_array(prepared.rows));
}

// Each concept's rows (the rows of the base's quadruples inside its box)
// and, when `missing`, the codes of the tuples of its box that the base
// lacks: an (m, 4) array per concept. See label/support.h.
py::tuple concept_support(const Int32Array& quads, const Int64Array& rows, const Int32Array& ids,
                          const Int64Array& bounds, const Int64Array& absent_counts, bool missing) {
  const ConceptTable table = table_from_python(ids, bounds, absent_counts);
  const std::vector<quadmine_closed::Quadruple> base = quadruples_of(quads);
  if (static_cast<size_t>(rows.size()) != base.size()) throw py::value_error("rows and base differ in size");
  std::vector<CountedRecord> records(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    records[i] = {{base[i].user, base[i].tag, base[i].resource, base[i].value},
                  static_cast<uint64_t>(rows.data()[i])};
  }
  Int64Array covered(static_cast<py::ssize_t>(table.size()));
  std::vector<std::vector<CodeTuple>> absent(table.size());
  without_gil([&] {
    const SupportIndex index(std::move(records));
    std::array<std::vector<int32_t>, 4> sets;
    for (size_t i = 0; i < table.size(); ++i) {
      for (size_t k = 0; k < 4; ++k) {
        const std::span<const int32_t> set = table.set(i, k);
        sets[k].assign(set.begin(), set.end());
      }
      const SupportIndex::Support found = index.support(sets);
      covered.mutable_data()[i] = static_cast<int64_t>(std::min<uint64_t>(found.rows, INT64_MAX));
      if (missing && table.absent[i] > 0) absent[i] = index.missing(sets, table.absent[i]);
    }
    return 0;
  });
  py::list tuples;
  for (const std::vector<CodeTuple>& list : absent) {
    Int32Array array({static_cast<py::ssize_t>(list.size()), py::ssize_t{4}});
    for (size_t j = 0; j < list.size(); ++j) std::copy(list[j].begin(), list[j].end(), array.mutable_data() + 4 * j);
    tuples.append(array);
  }
  return py::make_tuple(covered, tuples);
}

py::tuple mine(const Int32Array& quads, const RunRequest& request) {
  // What coding the DataFrame freed (numpy's and pandas' arrays among it).
  return_free_memory();
  ConceptTable table = interruptible([base = quadruples_of(quads), request](const Poll& poll) {
    return run_in_process(base, request, poll);
  });
  return_free_memory();
  return table_to_python(std::move(table));
}

// mine() for the exact mode over the records of the (n, 4) arrays that
// each call of `walk` yields, one after the other; a projected part calls
// it twice and holds only its own records (run_walk_in_process). The walk
// runs on the run's thread, holding the interpreter while it does; what it
// raises reaches the caller.
py::tuple mine_walk(const py::function& walk, const RunRequest& request) {
  if (!request.closed) throw py::value_error("a walk of records is mined by the exact mode only");
  // Held by the run's thread, which may outlive this call when interrupted.
  std::shared_ptr<py::object> source(new py::object(walk), [](py::object* o) {
    py::gil_scoped_acquire gil;
    delete o;
  });
  const quadmine_closed::RecordWalk records = [source](const std::function<void(const quadmine_closed::Quadruple&)>& take) {
    py::gil_scoped_acquire gil;
    for (py::handle chunk : (*source)()) {
      const std::vector<quadmine_closed::Quadruple> part = quadruples_of(py::cast<Int32Array>(chunk));
      py::gil_scoped_release release;
      for (const quadmine_closed::Quadruple& q : part) take(q);
    }
  };
  ConceptTable table = interruptible([records, request](const Poll& poll) {
    return run_walk_in_process(records, request, poll);
  });
  return_free_memory();
  return table_to_python(std::move(table));
}

py::tuple sort_table(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent) {
  ConceptTable table = table_from_python(ids, bounds, absent);
  without_gil([&] {
    sort_concepts(table);
    return 0;
  });
  return table_to_python(std::move(table));
}

// The result file's concepts: four object arrays (users, tags, resources,
// values) of lists, each list in ascending order of the codes and holding
// the codes, or their labels when `directory` names a set that
// quadmine-prepare wrote (read by quadmine-label's one reader, which checks
// that its files are of one set); the bounds of the sets as in a
// ConceptTable; each concept's absent tuples; the set's column names and
// time grain (None when unknown); whether the file ends with the partial
// mark of a stopped run.
py::tuple read_result(const std::string& content, const std::string& name,
                      const std::optional<std::string>& directory) {
  bool partial = false;
  std::vector<ResultConcept> concepts = parse_result_file(content, name, &partial);
  PreparedSet prepared;
  std::array<const Dictionary*, 4> lookups{};
  if (directory) {
    prepared = read_prepared_set(*directory, {true, true, true, true});
    for (size_t k = 0; k < 4; ++k) lookups[k] = &*prepared.dictionaries[k];
  }
  for (ResultConcept& c : concepts) {
    for (std::vector<int32_t>& set : c.ids) std::sort(set.begin(), set.end());
  }
  const bool any = std::any_of(lookups.begin(), lookups.end(), [](const Dictionary* d) { return d != nullptr; });
  std::vector<LabelledConcept> labelled;
  if (any) {
    labelled.resize(concepts.size());
    for (size_t i = 0; i < concepts.size(); ++i) {
      label_concept(concepts[i], static_cast<int64_t>(i + 1), lookups, &labelled[i]);
    }
  }
  py::list sets;
  for (size_t k = 0; k < 4; ++k) {
    sets.append(object_array(concepts.size(), [&](size_t i) -> PyObject* {
      const std::vector<int32_t>& codes = concepts[i].ids[k];
      py::list out(codes.size());
      for (size_t j = 0; j < codes.size(); ++j) {
        if (lookups[k] != nullptr) {
          out[j] = text_object(labelled[i].labels[k][j]);
        } else {
          out[j] = py::int_(codes[j]);
        }
      }
      return out.release().ptr();
    }));
  }
  Int64Array bounds(static_cast<py::ssize_t>(4 * concepts.size() + 1));
  int64_t* b = bounds.mutable_data();
  b[0] = 0;
  size_t at = 1;
  for (const ResultConcept& c : concepts) {
    for (const std::vector<int32_t>& set : c.ids) {
      b[at] = b[at - 1] + static_cast<int64_t>(set.size());
      ++at;
    }
  }
  Int64Array absent(static_cast<py::ssize_t>(concepts.size()));
  std::transform(concepts.begin(), concepts.end(), absent.mutable_data(), [](const ResultConcept& c) {
    return static_cast<int64_t>(std::min<uint64_t>(c.absent, INT64_MAX));
  });
  return py::make_tuple(sets, bounds, absent, prepared.names, prepared.time, partial);
}

// --summary over a concept table of `quads`' codes: the indexes of the
// concepts chosen, in order, the records each newly covers, all covered
// and the distinct records of the base.
py::tuple summary_of(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent,
                     const Int32Array& quads, int64_t k) {
  if (k < 1) throw py::value_error("summary must be an integer from 1, not " + std::to_string(k));
  const ConceptTable table = table_from_python(ids, bounds, absent);
  const std::vector<quadmine_closed::Quadruple> base = quadruples_of(quads);
  const quadmine_closed::Summary summary = without_gil([&] {
    quadmine_closed::StoredConcepts stored;
    for (size_t i = 0; i < table.size(); ++i) {
      stored.take(table.set(i, 0), table.set(i, 1), table.set(i, 2), table.set(i, 3), table.absent[i]);
    }
    return quadmine_closed::choose_summary(stored, static_cast<size_t>(k), base);
  });
  Int64Array chosen(static_cast<py::ssize_t>(summary.chosen.size()));
  Int64Array gains(static_cast<py::ssize_t>(summary.gains.size()));
  for (size_t n = 0; n < summary.chosen.size(); ++n) {
    chosen.mutable_data()[n] = static_cast<int64_t>(summary.chosen[n]);
    gains.mutable_data()[n] = static_cast<int64_t>(summary.gains[n]);
  }
  return py::make_tuple(chosen, gains, summary.covered, summary.tuples);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The C++ stages of quadmine; use the functions of the package quadmine.";
  py::module_::import("atexit").attr("register")(py::cpp_function(&wait_for_active_runs));

  // Kept for the life of the process, as the translator below is.
  static const py::handle label_error =
      py::exception<LabelError>(m, "LabelError", PyExc_ValueError).release();
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LabelError& e) {
      py::object error = label_error(plain_message(e.what()));
      error.attr("dimension") = e.dimension;
      error.attr("distinct") = e.distinct;
      error.attr("other") = e.other == LabelError::kNoOther ? py::object(py::none()) : py::int_(e.other);
      PyErr_SetObject(label_error.ptr(), error.ptr());
    } catch (const UserError& e) {
      PyErr_SetString(PyExc_ValueError, plain_message(e.what()).c_str());
    } catch (const quadmine_closed::TemporaryFileError& e) {
      PyErr_SetString(PyExc_OSError, (std::string("records spilled to a temporary file are lost: ") + e.what()).c_str());
    }
  });

  m.def("code_columns", &code_table_columns, py::arg("texts"), py::arg("rows"), py::arg("value_seconds"),
        py::arg("time"), py::arg("max_periods") = py::none(),
        "Codes four columns given as distinct label texts and row indexes; returns (base, labels, "
        "first_label, rows).");
  m.def("prepare_file", &prepare_file, py::arg("path"), py::arg("csv"), py::arg("separator"),
        py::arg("header"), py::arg("columns"), py::arg("time"), py::arg("max_periods") = py::none(),
        "Reads and codes a file as quadmine-prepare does; returns (base, labels, rows).");
  m.def("most_periods", [](const py::object& max_periods) { return periods_argument(max_periods); },
        py::arg("max_periods"),
        "The checked max_periods= of a call (None: the default); raises ValueError for a bad one.");
  define_run_request(m);
  m.def("mine", &mine, py::arg("base"), py::arg("request"),
        "The concepts of a base of codes for a request, as (ids, bounds, absent): the exact mode's, or the "
        "default run's records of a base sorted as quadmine-prepare sorts it.");
  m.def("mine_walk", &mine_walk, py::arg("walk"), py::arg("request"),
        "The exact mode's concepts, as mine(), of the records of the (n, 4) int32 arrays that each call of "
        "walk() yields; a request with a shard walks them twice and keeps only its own records.");
  m.def("concept_support", &concept_support, py::arg("base"), py::arg("rows"), py::arg("ids"),
        py::arg("bounds"), py::arg("absent"), py::arg("missing"),
        "Each concept's rows and, when missing, the code tuples of its box that the base lacks.");
  m.def("sort_concepts", &sort_table, py::arg("ids"), py::arg("bounds"), py::arg("absent"),
        "Concepts sorted by their users, tags, resources and values.");
  m.def("frame_columns", &frame_columns, py::arg("ids"), py::arg("bounds"), py::arg("absent"), py::arg("labels"),
        py::arg("ranks"),
        "The result DataFrame's columns as two blocks: a (4, n) object array of label lists and a (6, n) "
        "int64 array of the four sizes, the area and the absent tuples.");
  m.def("read_result", &read_result, py::arg("content"), py::arg("name"), py::arg("directory"),
        "A result file's concepts as (four object arrays of lists, bounds, absent, column names, time grain, whether the result is partial).");
  m.def("summary", &summary_of, py::arg("ids"), py::arg("bounds"), py::arg("absent"), py::arg("base"),
        py::arg("k"),
        "The greedy summary of a concept table: (chosen indexes, new records of each, covered, records).");
}
