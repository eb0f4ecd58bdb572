// quadmine._core's concept tables: the result DataFrame's columns, each
// concept's support, a run, the tables' order and the summary.

#include <algorithm>
#include <functional>
#include <memory>
#include <span>

#include "calls.h"
#include "closed/summary.h"
#include "in_process_runs.h"
#include "interruptible_run.h"
#include "label/support.h"

namespace py = pybind11;

namespace {

// Concepts as numpy arrays, read in place: ids and bounds as in a
// ConceptTable, absent one count per concept.
struct TableView {
  // Borrowed from the arrays' memory: a view is good only while those arrays live.
  std::span<const int32_t> ids;
  std::span<const int64_t> bounds;
  std::span<const int64_t> absent;

  // bounds must hold at least its first 0, as view_of makes sure; on an empty span the subtraction
  // would wrap.
  size_t size() const { return (bounds.size() - 1) / 4; }
  std::span<const int32_t> set(size_t i, size_t k) const {
    // Set k of concept i starts at entry 4 * i + k of bounds. With bounds 0, 2, 3, 4, 7, set(0, 3)
    // is the three ids from index 4.
    const int64_t begin = bounds[4 * i + k];
    return ids.subspan(static_cast<size_t>(begin), static_cast<size_t>(bounds[4 * i + k + 1] - begin));
  }
};

// Throws ValueError when the arrays do not make a table.
TableView view_of(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent) {
  TableView view{{ids.data(), static_cast<size_t>(ids.size())},
                 {bounds.data(), static_cast<size_t>(bounds.size())},
                 {absent.data(), static_cast<size_t>(absent.size())}};
  check_table_shape(view.bounds, view.ids.size(), view.absent.size());
  return view;
}

}  // namespace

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
      // Without ranks a code's rank follows its own position, so the sets come out in code order.
      for (size_t c = 0; c < count; ++c) rank[k][c] = static_cast<int64_t>(c);
    }
  }
  const auto rows = static_cast<py::ssize_t>(n);
  // The array owns each list as soon as it is stored, so an exception part way frees those already
  // made.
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
        // Codes count from 1. The test comes before by_rank and PyList_GET_ITEM, neither of which
        // checks an index.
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
        // PyList_GET_ITEM lends its reference and PyList_SET_ITEM takes one over, hence the
        // increment; the sets share the label objects rather than copy them.
        Py_INCREF(label);
        PyList_SET_ITEM(out, static_cast<Py_ssize_t>(j), label);
      }
      // Both blocks are laid out row by row, so column i of row k is element k * n + i.
      PyObject*& slot = set_out[k * n + i];
      Py_XDECREF(slot);
      slot = out;
      count_out[k * n + i] = static_cast<int64_t>(scratch.size());
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // Needs the four sizes stored above: sizes 2, 1, 1 and 3 make an area of 6. Row 5 repeats the
    // absent counts as given.
    count_out[4 * n + i] = count_out[i] * count_out[n + i] * count_out[2 * n + i] * count_out[3 * n + i];
    count_out[5 * n + i] = table.absent[i];
  }
  return py::make_tuple(sets, counts);
}
py::tuple concept_support(const Int32Array& quads, const Int64Array& rows, const Int32Array& ids,
                          const Int64Array& bounds, const Int64Array& absent_counts, bool missing) {
  // Table and base are copied out of numpy here, so that the work below can read them without the
  // GIL.
  const ConceptTable table = table_from_python(ids, bounds, absent_counts);
  const std::vector<quadmine_closed::Quadruple> base = quadruples_of(quads);
  if (static_cast<size_t>(rows.size()) != base.size()) throw py::value_error("rows and base differ in size");
  std::vector<CountedRecord> records(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    records[i] = {{base[i].user, base[i].tag, base[i].resource, base[i].value},
                  static_cast<uint64_t>(rows.data()[i])};
  }
  // Allocated while the GIL is held; the work then only writes numbers into it.
  Int64Array covered(static_cast<py::ssize_t>(table.size()));
  std::vector<std::vector<CodeTuple>> absent(table.size());
  without_gil([&] {
    // records is given up to the index and must not be read afterwards.
    const SupportIndex index(std::move(records));
    std::array<std::vector<int32_t>, 4> sets;
    for (size_t i = 0; i < table.size(); ++i) {
      for (size_t k = 0; k < 4; ++k) {
        const std::span<const int32_t> set = table.set(i, k);
        sets[k].assign(set.begin(), set.end());
      }
      const SupportIndex::Support found = index.support(sets);
      covered.mutable_data()[i] = clamped_count(found.rows);
      // A concept with no absent tuples, or a call without missing, keeps its empty list and
      // yields a (0, 4) array, so the result still has one entry per concept.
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

py::tuple mine(const Int32Array& quads, const RunRequest& request, const py::object& unwanted) {
  // What coding the DataFrame freed (numpy's and pandas' arrays among it).
  return_free_memory();
  // base is copied with the GIL held and belongs to the work, as does its copy of request: an
  // interrupted run may go on after this call has ended and the arrays are gone.
  ConceptTable table = interruptible(
      [base = quadruples_of(quads), request](const Poll& poll, std::atomic<bool>* stop) {
        return run_in_process(base, request, poll, stop);
      },
      unwanted);
  return_free_memory();
  return table_to_python(std::move(table));
}

py::tuple mine_walk(const py::function& walk, const RunRequest& request, const py::object& unwanted) {
  if (!request.closed) throw py::value_error("a walk of records is mined by the exact mode only");
  // Held by the run's thread, which may outlive this call when interrupted.
  std::shared_ptr<py::object> source(new py::object(walk), [](py::object* o) {
    // The last owner may be the run's thread, which need not hold the GIL at that point, and
    // dropping a Python reference requires it.
    py::gil_scoped_acquire gil;
    delete o;
  });
  // Copies of records share source, and a shared_ptr is copied without touching the Python
  // reference count, so copying needs no GIL.
  const quadmine_closed::RecordWalk records = [source](const std::function<void(const quadmine_closed::Quadruple&)>& take) {
    py::gil_scoped_acquire gil;
    // Each pass over the records calls walk anew.
    for (py::handle chunk : (*source)()) {
      const std::vector<quadmine_closed::Quadruple> part = quadruples_of(py::cast<Int32Array>(chunk));
      // part holds its own copy of the chunk, so take can work without the GIL. It is retaken at
      // the end of each turn, before the iterator is asked for the next chunk.
      py::gil_scoped_release release;
      for (const quadmine_closed::Quadruple& q : part) take(q);
    }
  };
  ConceptTable table = interruptible(
      [records, request](const Poll& poll, std::atomic<bool>* stop) {
        return run_walk_in_process(records, request, poll, stop);
      },
      unwanted);
  return_free_memory();
  return table_to_python(std::move(table));
}

py::tuple sort_table(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent) {
  // A copy, so the caller's arrays keep their order.
  ConceptTable table = table_from_python(ids, bounds, absent);
  without_gil([&] {
    sort_concepts(table);
    return 0;
  });
  return table_to_python(std::move(table));
}
py::tuple summary_of(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent,
                     const Int32Array& quads, int64_t k) {
  // Also keeps the cast to size_t below from wrapping a negative k.
  if (k < 1) throw py::value_error("summary must be an integer from 1, not " + std::to_string(k));
  const ConceptTable table = table_from_python(ids, bounds, absent);
  const std::vector<quadmine_closed::Quadruple> base = quadruples_of(quads);
  const quadmine_closed::Summary summary = without_gil([&] {
    quadmine_closed::StoredConcepts stored;
    for (size_t i = 0; i < table.size(); ++i) {
      // The concepts go in by position, from a table already in C++ memory, so nothing here needs
      // the GIL.
      stored.take(table.set(i, 0), table.set(i, 1), table.set(i, 2), table.set(i, 3), table.absent[i]);
    }
    return quadmine_closed::choose_summary(stored, static_cast<size_t>(k), base);
  });
  Int64Array chosen(static_cast<py::ssize_t>(summary.chosen.size()));
  Int64Array gains(static_cast<py::ssize_t>(summary.gains.size()));
  // The two lists run in parallel: entry n of gains belongs to the concept at chosen[n].
  for (size_t n = 0; n < summary.chosen.size(); ++n) {
    chosen.mutable_data()[n] = static_cast<int64_t>(summary.chosen[n]);
    gains.mutable_data()[n] = static_cast<int64_t>(summary.gains[n]);
  }
  return py::make_tuple(chosen, gains, summary.covered, summary.tuples);
}
