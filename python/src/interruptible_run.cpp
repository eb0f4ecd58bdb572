// Runs called from Python on a thread of their own, so that the calling
// thread can answer a signal (Ctrl-C) at once.

#include "interruptible_run.h"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// A mining run on a thread of its own, so that the thread that called from
// Python can answer a signal (Ctrl-C) at once: the run itself stops where it
// polls (a fraction of a second apart in the default run), and the exact
// mode's threads, between their nodes, at once `stop` is raised.
struct Run {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<ConceptTable> table;
  std::exception_ptr failure;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> stop{false};  // the exact mode's stop flag
};

struct Cancelled {};

// Runs whose caller was interrupted go on until their next poll or stop
// point, and a run on a thread that no signal reaches (a daemon thread's)
// goes on when the interpreter leaves. They use process-wide state (the
// default run's store) that the interpreter's exit destroys, so the exit
// stops them all and waits until they have left; a Ctrl-C meanwhile ends
// the process at once, with the status of SIGINT, rather than let the exit
// free what they use.
std::mutex active_mutex;
std::condition_variable active_changed;
std::vector<std::shared_ptr<Run>> active_runs;
// Callers inside interruptible: one on a daemon thread must take the GIL
// back and leave before the interpreter finalizes, since a thread that
// takes it later ends where it takes it, which in a destructor (the GIL's
// scope) ends the process.
int active_callers = 0;

// The run's thread has ended its work: the exit need not wait for it.
void run_ended(const std::shared_ptr<Run>& run) {
  std::lock_guard<std::mutex> lock(active_mutex);
  active_runs.erase(std::find(active_runs.begin(), active_runs.end(), run));
  active_changed.notify_all();
}

// How often the calling thread looks for a signal while its run works.
constexpr double kPollSeconds = 0.05;

// How long an interrupted caller waits for its run to stop before leaving
// it to wind down alone.
constexpr auto kStopWait = std::chrono::milliseconds(300);

// How often, in signal polls, the caller asks its `unwanted` (a round trip
// to a Dask scheduler).
constexpr int kPollsPerUnwantedCall = 5;

}  // namespace

void wait_for_active_runs() {
  const auto left = [] { return active_runs.empty() && active_callers == 0; };
  for (;;) {
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(active_mutex);
      // Those started meanwhile (by a daemon thread) too.
      for (const std::shared_ptr<Run>& run : active_runs) {
        run->cancelled = true;
        run->stop = true;
      }
      if (active_changed.wait_for(lock, std::chrono::milliseconds(50), left)) return;
    }
    if (PyErr_CheckSignals() != 0) {
      PyErr_Clear();
      std::fflush(nullptr);
      std::_Exit(128 + SIGINT);
    }
  }
}

namespace {

// Starts `work` on a thread of its own, which hands its table or failure
// to `run` and leaves the active runs when done.
std::thread start_run(const std::shared_ptr<Run>& run,
                      std::function<ConceptTable(const Poll&, std::atomic<bool>*)> work) {
  return std::thread([run, work = std::move(work)] {
    const Poll poll = [&run] {
      if (run->cancelled.load()) throw Cancelled{};
    };
    std::optional<ConceptTable> table;
    std::exception_ptr failure;
    try {
      table.emplace(work(poll, &run->stop));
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
    run_ended(run);
  });
}

// Whether the caller's run must stop at its poll number `polls`: a signal
// handler raised, or `unwanted` (asked every kPollsPerUnwantedCall polls)
// said so or raised. The Python error to raise is then set. Takes the GIL.
bool interrupted_now(const py::object& unwanted, int polls) {
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) return true;
  if (unwanted.is_none() || polls % kPollsPerUnwantedCall != 0) return false;
  try {
    if (unwanted().cast<bool>()) {
      PyErr_SetString(PyExc_RuntimeError, "the run was stopped: its caller no longer wants it");
      return true;
    }
  } catch (py::error_already_set& e) {
    e.restore();
    return true;
  }
  return false;
}

}  // namespace

ConceptTable interruptible(std::function<ConceptTable(const Poll&, std::atomic<bool>*)> work,
                           const py::object& unwanted) {
  auto run = std::make_shared<Run>();
  struct Caller {
    Caller() {
      std::lock_guard<std::mutex> lock(active_mutex);
      ++active_callers;
    }
    ~Caller() {
      std::lock_guard<std::mutex> lock(active_mutex);
      --active_callers;
      active_changed.notify_all();
    }
  } caller;
  {
    std::lock_guard<std::mutex> lock(active_mutex);
    active_runs.push_back(run);
  }
  std::thread thread;
  try {
    thread = start_run(run, std::move(work));
  } catch (...) {
    run_ended(run);
    throw;
  }

  // Should the caller be unwound before it joins (a daemon thread takes the
  // GIL after the interpreter's exit), the run's thread, which owns what it
  // uses, is left to end alone rather than end the process.
  struct Leaver {
    std::thread& thread;
    ~Leaver() {
      if (thread.joinable()) thread.detach();
    }
  } leaver{thread};
  bool interrupted = false;
  bool stopped = true;
  {
    py::gil_scoped_release release;
    const auto period = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(kPollSeconds));
    std::unique_lock<std::mutex> lock(run->mutex);
    for (int polls = 1; !run->changed.wait_for(lock, period, [&] { return run->done; }); ++polls) {
      lock.unlock();
      interrupted = interrupted_now(unwanted, polls);
      lock.lock();
      if (interrupted) {
        run->cancelled = true;
        run->stop = true;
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
  if (run->failure) {
    try {
      std::rethrow_exception(run->failure);
    } catch (const Cancelled&) {
      // Stopped by wait_for_active_runs.
      throw std::runtime_error("the run was stopped: the interpreter is leaving");
    }
  }
  return std::move(*run->table);
}
