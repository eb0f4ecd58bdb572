// The conversions between numpy arrays and the C++ stages' types.

#include "numpy_arrays.h"

#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace py = pybind11;

void return_free_memory() {
#ifdef __GLIBC__
  // The 0 asks for no spare room at the top of the heap. The return value only tells whether
  // anything was released, so it is ignored.
  malloc_trim(0);
#endif
}

std::vector<quadmine_closed::Quadruple> quadruples_of(const Int32Array& array) {
  // The dimensions are tested first, as shape(1) of a one-dimensional array would raise IndexError
  // instead.
  if (array.ndim() != 2 || array.shape(1) != 4) throw py::value_error("a base is an (n, 4) array");
  std::vector<quadmine_closed::Quadruple> base(static_cast<size_t>(array.shape(0)));
  const auto* data = static_cast<const unsigned char*>(static_cast<const void*>(array.data()));
  int32_t row[4];
  for (size_t i = 0; i < base.size(); ++i) {
    // Rows lie 16 bytes apart, since Int32Array forces the C order; row is aligned even where data
    // is not.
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

py::tuple table_to_python(ConceptTable&& table) {
  Int64Array absent = counts_array(table.absent);
  py::array_t<int32_t> ids = adopted(std::move(table.ids));
  py::array_t<int64_t> bounds = adopted(std::move(table.bounds));
  table = ConceptTable();
  return py::make_tuple(ids, bounds, absent);
}

void check_table_shape(std::span<const int64_t> bounds, size_t ids, size_t absent) {
  // The test for empty comes first: size() - 1 would wrap and front() would be undefined. Two
  // concepts need 9 bounds and 2 counts; {0} with no ids is the valid empty table. Sorted bounds
  // from 0 to ids keep every set within ids, and equal neighbours (an empty set) pass.
  if (bounds.empty() || (bounds.size() - 1) % 4 != 0 || bounds.front() != 0 ||
      bounds.back() != static_cast<int64_t>(ids) || !std::is_sorted(bounds.begin(), bounds.end()) ||
      absent != (bounds.size() - 1) / 4) {
    throw py::value_error("malformed concept table");
  }
}

ConceptTable table_from_python(const Int32Array& ids, const Int64Array& bounds,
                               const std::optional<Int64Array>& absent) {
  ConceptTable table;
  table.ids.assign(ids.data(), ids.data() + ids.size());
  table.bounds.assign(bounds.data(), bounds.data() + bounds.size());
  if (absent) {
    table.absent.assign(absent->data(), absent->data() + absent->size());
  } else if (!table.bounds.empty()) {
    // Empty bounds are left for the check below to refuse; here their size() - 1 would wrap.
    table.absent.assign((table.bounds.size() - 1) / 4, 0);
  }
  check_table_shape(table.bounds, table.ids.size(), table.absent.size());
  return table;
}

py::str text_object(const std::string& text) {
  // Byte 0xff becomes U+DCFF, for instance, and encoding with surrogateescape gives it back.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
}
