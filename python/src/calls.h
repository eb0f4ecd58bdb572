#ifndef QUADMINE_PYTHON_CALLS_H_
#define QUADMINE_PYTHON_CALLS_H_

// The functions of quadmine._core that module.cpp binds, one group a file:
// coding (coding_calls.cpp), concept tables (table_calls.cpp), result
// files (result_calls.cpp). Each raises ValueError for arguments that do
// not fit (the message names what is wrong), and lets the C++ stages'
// failures through to the module's translator.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numpy_arrays.h"
#include "run_common/run_request.h"

// Codes four columns given as their distinct label texts and, per row, the
// index of its label (column_coding.h); `value_seconds` the instants of the
// value column's labels when a time grain is given. Returns (base, labels,
// first_label, rows). Throws LabelError for a label that cannot be coded.
pybind11::tuple code_table_columns(const std::array<std::vector<std::string>, 4>& texts,
                                   const std::array<Int64Array, 4>& rows,
                                   const std::optional<Int64Array>& value_seconds,
                                   const std::optional<std::string>& time, const pybind11::object& max_periods);

// Reads and codes a file as quadmine-prepare does; returns (base, labels,
// rows). Throws UserError with quadmine-prepare's message for a file it
// refuses.
pybind11::tuple prepare_file(const std::string& path, bool csv, const std::string& separator, bool header,
                             const std::array<std::string, 4>& columns, const std::optional<std::string>& time,
                             const pybind11::object& max_periods);

// The result DataFrame's columns as two blocks, made once and never copied:
// a (4, n) object array of the label lists (each list in the order of
// `ranks[k]`, else of the codes) and a (6, n) int64 array of the four
// sizes, the area and the absent tuples.
pybind11::tuple frame_columns(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent,
                              const std::array<pybind11::list, 4>& labels,
                              const std::array<std::optional<Int64Array>, 4>& ranks);

// Each concept's rows (the rows of the base's quadruples inside its box)
// and, when `missing`, the codes of the tuples of its box that the base
// lacks: an (m, 4) array per concept. See label/support.h.
pybind11::tuple concept_support(const Int32Array& quads, const Int64Array& rows, const Int32Array& ids,
                                const Int64Array& bounds, const Int64Array& absent_counts, bool missing);

// The concepts of a checked request on a base of codes, as (ids, bounds,
// absent); interruptible by Ctrl-C, and stopped when `unwanted` (None, or a
// callable asked every quarter of a second or so) says so
// (interruptible_run.h).
pybind11::tuple mine(const Int32Array& quads, const RunRequest& request, const pybind11::object& unwanted);

// mine() for the exact mode over the records of the (n, 4) arrays that
// each call of `walk` yields, one after the other; a projected part calls
// it twice and holds only its own records (run_walk_in_process). The walk
// runs on the run's thread, holding the interpreter while it does; what it
// raises reaches the caller. Throws ValueError for a request of the
// default run.
pybind11::tuple mine_walk(const pybind11::function& walk, const RunRequest& request, const pybind11::object& unwanted);

// The table sorted by sort_concepts, as (ids, bounds, absent).
pybind11::tuple sort_table(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent);

// --summary over a concept table of `quads`' codes: the indexes of the
// concepts chosen, in order, the records each newly covers, all covered
// and the distinct records of the base. Throws ValueError for k < 1.
pybind11::tuple summary_of(const Int32Array& ids, const Int64Array& bounds, const Int64Array& absent,
                           const Int32Array& quads, int64_t k);

// The result file's concepts: four object arrays (users, tags, resources,
// values) of lists, each list in ascending order of the codes and holding
// the codes, or their labels when `directory` names a set that
// quadmine-prepare wrote (read by quadmine-label's one reader, which checks
// that its files are of one set); the bounds of the sets as in a
// ConceptTable; each concept's absent tuples; the set's column names and
// time grain (None when unknown); whether the file ends with the partial
// mark of a stopped run. A result mined from another base than the set's is
// refused unless `any_set` (check_result_of_set). Throws UserError for a
// malformed file or set, or a result of another set.
pybind11::tuple read_result(const std::string& content, const std::string& name,
                            const std::optional<std::string>& directory, bool any_set);

// The names of quadmine-label's formats (label/formats/formats.h), text
// first.
std::vector<std::string> label_format_list();

// Writes the concepts of the result file `result` with their labels to the
// file `output`, replaced once whole, as quadmine-label --format FORMAT
// [--dicts DICTS] -o OUTPUT RESULT does; returns its warnings, one line
// each ("" for none). Throws ValueError for a format that is none of
// label_format_list(), UserError (a ValueError) as quadmine-label refuses.
std::string write_labels(const std::string& result, const std::string& output, const std::string& format,
                         const std::optional<std::string>& dicts);

#endif  // QUADMINE_PYTHON_CALLS_H_
