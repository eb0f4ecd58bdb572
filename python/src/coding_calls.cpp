// quadmine._core's coding: columns of a DataFrame, or a file, coded as
// quadmine-prepare codes records.

#include <algorithm>

#include "calls.h"
#include "closed/closed_miner.h"
#include "column_coding.h"
#include "prepare/prepare.h"
#include "prepared_set/timestamp.h"
#include "request_arguments.h"

namespace py = pybind11;

namespace {

// The grain named by time= (None: no grain); throws ValueError for a name
// that is none.
std::optional<TimeGrain> grain_of(const std::optional<std::string>& time) {
  if (!time) return std::nullopt;
  const std::optional<TimeGrain> grain = parse_time_grain(*time);
  if (!grain) throw py::value_error("time must be year, month, week, day or hour, not '" + *time + "'");
  return grain;
}

// The labels of the four dimensions as four lists of Python strings.
py::list label_lists(const std::array<std::vector<std::string>, 4>& labels) {
  py::list lists;
  for (const std::vector<std::string>& texts : labels) {
    py::list texts_k(texts.size());
    // Each list is made at its full length and its slots filled in place; for code_table_columns,
    // slot c holds the text of code c + 1, since codes start at 1.
    for (size_t c = 0; c < texts.size(); ++c) texts_k[c] = text_object(texts[c]);
    lists.append(texts_k);
  }
  return lists;
}

}  // namespace

// Works in three steps: the arguments are checked and gathered into one DistinctColumn per
// dimension, code_columns codes them, and the result is turned into Python objects. The checks
// come first because code_columns uses the row indexes without testing them.
py::tuple code_table_columns(const std::array<std::vector<std::string>, 4>& texts,
                             const std::array<Int64Array, 4>& rows,
                             const std::optional<Int64Array>& value_seconds,
                             const std::optional<std::string>& time, const py::object& max_periods) {
  const std::optional<TimeGrain> grain = grain_of(time);
  const uint64_t most_periods = periods_argument(max_periods);
  std::array<DistinctColumn, 4> columns;
  for (size_t k = 0; k < 4; ++k) {
    // Column 0 sets the length: code_columns takes its row count from that column and reads the
    // other three at the same positions.
    if (rows[k].size() != rows[0].size()) throw py::value_error("columns of different lengths");
    columns[k].texts = texts[k];
    // A view of the array's memory, not a copy, so the caller's arrays must stay alive and
    // unchanged until the coding is done.
    columns[k].rows = {rows[k].data(), static_cast<size_t>(rows[k].size())};
    // With instants the value column's labels are counted by their seconds, as its texts may then
    // be empty: three instants and no texts allow the row indexes 0 to 2.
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
  // The coding works on copied texts and seconds and on views of the rows, and touches no Python
  // object, so it needs no interpreter lock.
  CodedColumns coded = without_gil([&] { return code_columns(columns, grain, most_periods); });
  return_free_memory();
  py::list first;
  // With the texts b, a, b the codes are a = 1 and b = 2, so the array is 1, 0: the smallest index
  // of each code's text. Under a time grain the value column's entries are all -1.
  for (size_t k = 0; k < 4; ++k) {
    Int64Array f(static_cast<py::ssize_t>(coded.first_label[k].size()));
    std::copy(coded.first_label[k].begin(), coded.first_label[k].end(), f.mutable_data());
    first.append(f);
  }
  return py::make_tuple(array_of(coded.quadruples), label_lists(coded.labels), first, counts_array(coded.rows));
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
  // The length counts bytes, not characters: an empty separator is refused, and so is a single
  // character that takes two bytes in UTF-8.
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
  // Unlike code_table_columns, this returns no first labels: the texts come from a file, so there
  // are no caller's labels to point back to.
  return py::make_tuple(array_of(base), label_lists(prepared.labels), counts_array(prepared.rows));
}
