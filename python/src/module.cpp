// quadmine._core: the C++ stages seen from Python, the list of its
// bindings. The package's Python side (python/quadmine) turns DataFrames
// into distinct labels and back; everything here works on numpy arrays and
// lists of labels (numpy_arrays.h), each call in the file that calls.h
// names.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <string>

#include "calls.h"
#include "closed/closed_miner.h"
#include "column_coding.h"
#include "common/error.h"
#include "interruptible_run.h"
#include "prepared_set/set_files.h"
#include "request_arguments.h"

namespace py = pybind11;

namespace {

// A message of the command-line programs, as a Python exception text:
// without the program's name in front and the line ends around it.
std::string plain_message(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  // Line ends at the front are gone by now; one left there would keep a prefix from matching at
  // position 0. Each prefix is tried once, in this order: "\nquadmine-label: no such file\n" comes
  // out as "no such file".
  for (const char* prefix : {"quadmine-prepare: ", "quadmine-label: "}) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) == 0) text.erase(0, p.size());
  }
  return text;
}
}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The C++ stages of quadmine; use the functions of the package quadmine.";
  // The project's version, written once in CMakeLists.txt; the package's
  // __version__.
  m.attr("__version__") = QUADMINE_VERSION;
  m.attr("dictionary_files") = py::make_tuple(kDictionaryFiles[0], kDictionaryFiles[1], kDictionaryFiles[2],
                                              kDictionaryFiles[3]);
  // atexit calls its functions last registered first, and before the interpreter is torn down.
  // Registering during the import puts the wait in place before a run can start.
  py::module_::import("atexit").attr("register")(py::cpp_function(&wait_for_active_runs));

  // Kept for the life of the process, as the translator below is.
  static const py::handle label_error =
      py::exception<LabelError>(m, "LabelError", PyExc_ValueError).release();
  // pybind11 takes a plain function here, so the lambda captures nothing and reaches label_error
  // only because that is static. An exception that none of the clauses catches leaves the lambda
  // and goes on to the translators registered earlier, which is how py::value_error keeps its
  // usual meaning.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Rethrowing a null exception_ptr is undefined, hence the test.
      if (p) std::rethrow_exception(p);
    } catch (const LabelError& e) {
      // The exception is built as an object, not from a text alone, so that the caller can read
      // its three attributes. PyErr_SetObject takes its own references, so error may go out of
      // scope.
      py::object error = label_error(plain_message(e.what()));
      error.attr("dimension") = e.dimension;
      error.attr("distinct") = e.distinct;
      // kNoOther is a marker, not a value, and so reaches Python as None rather than as a number.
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
  // Registered before the functions that take a RunRequest: pybind11 writes a function's signature
  // into its help when the function is defined, and would show the C++ type's name for a class it
  // does not know yet.
  define_run_request(m);
  m.def("mine", &mine, py::arg("base"), py::arg("request"), py::arg("unwanted") = py::none(),
        "The concepts of a base of codes for a request, as (ids, bounds, absent): the exact mode's, or the "
        "default run's records of a base sorted as quadmine-prepare sorts it. `unwanted`, when given, is "
        "called every quarter of a second or so: True (or an exception) stops the run, which raises.");
  // walk has to be a function that starts afresh at each call, such as a generator function; a
  // generator object is not callable and is refused with TypeError.
  m.def("mine_walk", &mine_walk, py::arg("walk"), py::arg("request"), py::arg("unwanted") = py::none(),
        "The exact mode's concepts, as mine(), of the records of the (n, 4) int32 arrays that each call of "
        "walk() yields; a request with a shard walks them twice and keeps only its own records. `unwanted` "
        "as for mine().");
  m.def("concept_support", &concept_support, py::arg("base"), py::arg("rows"), py::arg("ids"),
        py::arg("bounds"), py::arg("absent"), py::arg("missing"),
        "Each concept's rows and, when missing, the code tuples of its box that the base lacks.");
  m.def("sort_concepts", &sort_table, py::arg("ids"), py::arg("bounds"), py::arg("absent"),
        "Concepts sorted by their users, tags, resources and values.");
  // labels must be four real lists, since frame_columns reads them with the unchecked list macros.
  // An entry of ranks may be None, and the codes then keep their own order.
  m.def("frame_columns", &frame_columns, py::arg("ids"), py::arg("bounds"), py::arg("absent"), py::arg("labels"),
        py::arg("ranks"),
        "The result DataFrame's columns as two blocks: a (4, n) object array of label lists and a (6, n) "
        "int64 array of the four sizes, the area and the absent tuples.");
  // pybind11 takes bytes as well as str for a std::string, so the content may be passed as read in
  // binary mode.
  m.def("read_result", &read_result, py::arg("content"), py::arg("name"), py::arg("directory"), py::arg("any_set"),
        "A result file's concepts as (four object arrays of lists, bounds, absent, column names, time grain, whether the result is partial).");
  m.def("label_formats", &label_format_list, "The names of quadmine-label's formats, text first.");
  m.def("write_labels", &write_labels, py::arg("result"), py::arg("output"), py::arg("format"), py::arg("dicts"),
        "Writes a result file's concepts with their labels to a file as quadmine-label does; returns its "
        "warnings.");
  m.def("summary", &summary_of, py::arg("ids"), py::arg("bounds"), py::arg("absent"), py::arg("base"),
        py::arg("k"),
        "The greedy summary of a concept table: (chosen indexes, new records of each, covered, records).");
}
