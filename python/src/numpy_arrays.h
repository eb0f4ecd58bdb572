#ifndef QUADMINE_PYTHON_NUMPY_ARRAYS_H_
#define QUADMINE_PYTHON_NUMPY_ARRAYS_H_

// The numpy side of quadmine._core: bases, concept tables and labels
// between numpy arrays (or Python lists) and the C++ stages' own types.
// Every function here runs with the GIL held, except the work that
// without_gil runs. Every file of the module includes pybind11/stl.h
// through here, so that each converts the standard containers alike.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "in_process_runs.h"

using Int64Array = pybind11::array_t<int64_t, pybind11::array::c_style | pybind11::array::forcecast>;
using Int32Array = pybind11::array_t<int32_t, pybind11::array::c_style | pybind11::array::forcecast>;

// Runs `work` without the GIL; none of the works so run can be stopped
// part way.
template <typename Work>
auto without_gil(Work work) {
  pybind11::gil_scoped_release release;
  return work();
}

// Pages that the C++ stages freed go back to the system, where the C
// library allows it: the result's Python objects come from the
// interpreter's own arenas and would not reuse them, so without this they
// would stack on top of memory no longer used (a run's freed heap, and the
// arena of the thread it ran on).
void return_free_memory();

// The base of an (n, 4) array. Its data need not be aligned (numpy takes
// an array unpickled from a buffer, as a Dask worker receives the base, at
// whatever address the buffer gives it), so it is copied as bytes. Throws
// ValueError for an array of another shape.
std::vector<quadmine_closed::Quadruple> quadruples_of(const Int32Array& array);

// The (n, 4) array of a base.
Int32Array array_of(const std::vector<quadmine_closed::Quadruple>& base);

// A numpy array that takes over `values` without copying them.
template <typename T>
pybind11::array_t<T> adopted(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  pybind11::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return pybind11::array_t<T>(static_cast<pybind11::ssize_t>(owned->size()), owned->data(), owner);
}

// The table as (ids, bounds, absent), its ids and bounds taken over; the
// table is left empty.
pybind11::tuple table_to_python(ConceptTable&& table);

// Throws ValueError("malformed concept table") unless `bounds` (4 per
// concept, plus one) run in order from 0 to `ids` and there are as many
// `absent` counts as concepts.
void check_table_shape(std::span<const int64_t> bounds, size_t ids, size_t absent);

// The table of (ids, bounds) and, when given, the absent tuples of each
// concept (else 0). Throws ValueError when they do not make a table.
ConceptTable table_from_python(const Int32Array& ids, const Int64Array& bounds,
                               const std::optional<Int64Array>& absent = std::nullopt);

// An object array of `n` elements, each set by `element(i)` to a new
// reference.
template <typename Element>
pybind11::array object_array(size_t n, Element element) {
  pybind11::array array(pybind11::dtype("O"), std::vector<pybind11::ssize_t>{static_cast<pybind11::ssize_t>(n)});
  auto** data = static_cast<PyObject**>(array.mutable_data());
  for (size_t i = 0; i < n; ++i) {
    PyObject* previous = data[i];
    data[i] = element(i);
    Py_XDECREF(previous);
  }
  return array;
}

// A label's bytes as a Python string: UTF-8, any other byte kept by
// surrogateescape, so that no label is refused or altered.
pybind11::str text_object(const std::string& text);

// A count as a numpy int64, those past INT64_MAX (never in practice) held
// at INT64_MAX.
inline int64_t clamped_count(uint64_t n) { return static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX)); }

// Counts (the rows of each distinct quadruple, a concept's absent tuples)
// as an array, each clamped_count.
template <typename Counts>
Int64Array counts_array(const Counts& counts) {
  Int64Array array(static_cast<pybind11::ssize_t>(counts.size()));
  std::transform(counts.begin(), counts.end(), array.mutable_data(), [](uint64_t n) { return clamped_count(n); });
  return array;
}

#endif  // QUADMINE_PYTHON_NUMPY_ARRAYS_H_
