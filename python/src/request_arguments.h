#ifndef QUADMINE_PYTHON_REQUEST_ARGUMENTS_H_
#define QUADMINE_PYTHON_REQUEST_ARGUMENTS_H_

// The Python front of a run: quadmine.mine's arguments read into the one
// RunRequest (run_common/run_request.h) and checked by its one check, with
// the package's English messages.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "run_common/run_request.h"

// Defines quadmine._core.RunRequest (opaque, picklable, so that Dask can
// send it to its workers) and quadmine._core.run_request(closed, min_sizes,
// threads, noise, max_sizes, min_area, top, contiguous), which returns a
// checked request or raises ValueError naming the first bad argument:
// min_sizes four integers (int or numpy integer, never bool) from 1 to
// 2^31 - 1; threads None (the CPUs the process may use) or a positive
// integer; the exact mode's options None or integers as the program's
// options take them, and only with closed=True.
void define_run_request(pybind11::module_& module);

// The most periods that max_periods= allows the coding of a time column:
// None for the default (kDefaultMostPeriods, as quadmine-prepare's
// --max-periods), else an integer (int or numpy integer, never bool) from 1
// to 2^31 - 1. Throws ValueError for anything else.
uint64_t periods_argument(const pybind11::handle& max_periods);

// The request of `object`, a quadmine._core.RunRequest; throws TypeError
// for anything else.
const RunRequest& run_request_of(const pybind11::handle& object);

#endif  // QUADMINE_PYTHON_REQUEST_ARGUMENTS_H_
