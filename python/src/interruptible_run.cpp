// Runs called from Python on a thread of their own, so that the calling
// thread can answer a signal (Ctrl-C) at once.

#include "interruptible_run.h"

#include <pybind11/pybind11.h>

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
#include <thread>

namespace py = pybind11;

namespace {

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

// How often the calling thread looks for a signal while its run works.
constexpr double kPollSeconds = 0.05;

// How long an interrupted caller waits for its run to stop before leaving
// it to wind down alone.
constexpr auto kStopWait = std::chrono::milliseconds(300);

}  // namespace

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
