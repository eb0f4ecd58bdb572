/*
 * Turns loosely typed Python arguments into checked C++ values and gives Python an opaque class
 * for the request. Reading goes in two steps: integer_of and the helpers built on it settle
 * whether a value is of the right kind, then check_run_request judges the request as a whole. A
 * request built from arguments, split into a shard or unpickled passes that check before Python
 * gets it; without_summary only removes an option from a checked one. Pickling goes through one
 * tuple, whose order state_of and request_of_state must share.
 */
#include "request_arguments.h"

#include <pybind11/stl.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "prepared_set/timestamp.h"

namespace py = pybind11;

namespace {

// A Python integer (int or numpy integer, not bool), clamped to int64 so
// that a huge one is refused by the range check rather than wrapped.
std::optional<int64_t> integer_of(const py::handle& value) {
  // True and False are ints to PyLong_Check and would pass as 1 and 0, so they are turned away
  // first.
  if (value.is_none() || PyBool_Check(value.ptr())) return std::nullopt;
  // Looked up once and never released, so that no reference is dropped after the interpreter has
  // ended. numpy.integer covers the numpy integer types but not numpy.bool_.
  static const py::handle numpy_integer = py::object(py::module_::import("numpy").attr("integer")).release();
  if (!PyLong_Check(value.ptr()) && !py::isinstance(value, numpy_integer)) return std::nullopt;
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // On overflow the call returns -1, which is also a valid number, so overflow has to be tested
  // before n is used: 2**70 gives INT64_MAX, -2**70 INT64_MIN.
  const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0) return overflow > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<int64_t>(n);
}

std::string shown(const py::handle& value) { return py::repr(value).cast<std::string>(); }

std::optional<std::array<int64_t, 4>> four_integers(const py::handle& value) {
  // A list, a tuple or a one-dimensional numpy array of four passes. The length is asked last, of
  // sequences only. Ranges are not looked at: (1, 1, 1, -5) is returned as it stands.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value) || py::len(value) != 4) {
    return std::nullopt;
  }
  const py::sequence items = py::reinterpret_borrow<py::sequence>(value);
  std::array<int64_t, 4> out{};
  for (size_t n = 0; n < 4; ++n) {
    const std::optional<int64_t> item = integer_of(items[n]);
    if (!item) return std::nullopt;
    out[n] = *item;
  }
  return out;
}

std::optional<std::array<int64_t, 4>> counts_argument(const py::handle& value, const char* name) {
  if (value.is_none()) return std::nullopt;
  std::optional<std::array<int64_t, 4>> counts = four_integers(value);
  // An empty result tells the caller that the option was not given, so a value of the wrong kind
  // has to throw here rather than be passed on as empty.
  if (!counts) {
    throw py::value_error(std::string(name) + " must be four integers from 0 (users, tags, resources, values), not " +
                          shown(value));
  }
  return counts;
}

// least serves the message only: -5 with a least of 1 is returned, and its range is left to
// check_run_request.
std::optional<int64_t> count_argument(const py::handle& value, const char* name, int least) {
  if (value.is_none()) return std::nullopt;
  const std::optional<int64_t> count = integer_of(value);
  if (!count) {
    throw py::value_error(std::string(name) + " must be an integer from " + std::to_string(least) + ", not " +
                          shown(value));
  }
  return count;
}

RunRequest run_request(bool closed, const py::object& min_sizes, const py::object& threads,
                       const py::object& noise, const py::object& max_sizes, const py::object& min_area,
                       const py::object& top, const py::object& contiguous, const py::object& summary) {
  RunRequest request;
  request.closed = closed;
  const std::optional<std::array<int64_t, 4>> minimum = four_integers(min_sizes);
  if (!minimum) {
    throw py::value_error("min_sizes must be four integers (users, tags, resources, values), not " +
                          shown(min_sizes));
  }
  request.minimum = *minimum;
  if (!threads.is_none()) {
    const std::optional<int64_t> count = integer_of(threads);
    if (!count || *count < 1) throw py::value_error("threads must be a positive integer or None, not " + shown(threads));
    // Clamped before the narrowing, which could wrap otherwise: 2**40 becomes 2147483647.
    request.threads = static_cast<int>(std::min<int64_t>(*count, INT_MAX));
  }
  request.noise = counts_argument(noise, "noise");
  request.max_sizes = counts_argument(max_sizes, "max_sizes");
  request.min_area = count_argument(min_area, "min_area", 0);
  request.top = count_argument(top, "top", 1);
  request.gap = count_argument(contiguous, "contiguous", 0);
  request.summary = count_argument(summary, "summary", 1);
  if (const std::optional<RequestProblem> problem = check_run_request(request)) {
    if (problem->field == RequestProblem::Field::kExactOnly) {
      // Written out with the Python names, such as contiguous, which the request holds as gap.
      throw py::value_error("noise, max_sizes, min_area, top, contiguous and summary apply to the exact mode "
                            "(closed=True) only");
    }
    throw py::value_error(describe_problem(*problem, request));
  }
  return request;
}

// Every field a request from Python can hold (the program's --candidates
// and --explore it cannot).
using State = std::tuple<bool, std::array<int64_t, 4>, int, std::optional<std::pair<int, int>>,
                         std::optional<std::array<int64_t, 4>>, std::optional<std::array<int64_t, 4>>,
                         std::optional<int64_t>, std::optional<int64_t>, std::optional<int64_t>,
                         std::optional<int64_t>, std::optional<int64_t>, std::optional<double>>;

State state_of(const RunRequest& r) {
  std::optional<std::pair<int, int>> shard;
  // The shard travels as a pair because pybind11's converters handle pairs and optionals by
  // themselves, but a ShardPart only if it is registered.
  if (r.shard) shard = std::pair<int, int>{r.shard->index, r.shard->count};
  return {r.closed, r.minimum, r.threads, shard, r.noise, r.max_sizes, r.min_area, r.top, r.gap, r.summary,
          r.max_concepts, r.time_limit};
}

RunRequest request_of_state(const State& state) {
  RunRequest r;
  std::optional<std::pair<int, int>> shard;
  // Assigned by position: five neighbours share the type optional<int64_t>, so two of them swapped
  // here or in state_of alone would compile and silently exchange their options.
  std::tie(r.closed, r.minimum, r.threads, shard, r.noise, r.max_sizes, r.min_area, r.top, r.gap, r.summary,
           r.max_concepts, r.time_limit) = state;
  if (shard) r.shard = ShardPart{shard->first, shard->second};
  // Unpickling takes any tuple of these types, so the check is made again.
  if (const std::optional<RequestProblem> problem = check_run_request(r)) {
    throw py::value_error(describe_problem(*problem, r));
  }
  return r;
}

}  // namespace

void define_run_request(py::module_& module) {
  py::class_<RunRequest>(module, "RunRequest", "A checked request of a run; made by run_request.")
      .def("with_shard",
           [](const RunRequest& request, int index, int count) {
             // A copy, as the caller may go on to make the other parts from the same request.
             RunRequest part = request;
             part.shard = ShardPart{index, count};
             if (const std::optional<RequestProblem> problem = check_run_request(part)) {
               throw py::value_error(describe_problem(*problem, part));
             }
             return part;
           },
           py::arg("index"), py::arg("count"), "The same request, for the index-th of count parts of the search.")
      .def_property_readonly("threads", [](const RunRequest& request) { return run_threads(request); },
                             "The threads a run of this request uses.")
      .def_property_readonly("summary", [](const RunRequest& request) { return request.summary; },
                             "The concepts of its summary, or None.")
      .def("without_summary",
           [](const RunRequest& request) {
             RunRequest whole = request;
             whole.summary.reset();
             return whole;
           },
           "The same request for every concept: the mining that a summary chooses among.")
      .def(py::pickle([](const RunRequest& request) { return state_of(request); },
                      [](const State& state) { return request_of_state(state); }));
  module.def("run_request", &run_request, py::arg("closed"), py::arg("min_sizes"), py::arg("threads"),
             py::arg("noise"), py::arg("max_sizes"), py::arg("min_area"), py::arg("top"), py::arg("contiguous"),
             py::arg("summary"),
             "The checked request of quadmine.mine's arguments; raises ValueError for a bad one.");
}

uint64_t periods_argument(const py::handle& max_periods) {
  if (max_periods.is_none()) return kDefaultMostPeriods;
  const std::optional<int64_t> count = integer_of(max_periods);
  // A huge integer arrives clamped to INT64_MAX and still fails here; 2147483647 is the last that
  // passes.
  if (!count || *count < 1 || *count > INT32_MAX) {
    throw py::value_error("max_periods must be an integer from 1 to 2147483647, not " + shown(max_periods));
  }
  return static_cast<uint64_t>(*count);
}

// Refers into the Python object, which must stay alive while the reference is used.
const RunRequest& run_request_of(const py::handle& object) { return object.cast<const RunRequest&>(); }
