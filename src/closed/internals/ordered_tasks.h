#ifndef QUADMINE_CLOSED_INTERNALS_ORDERED_TASKS_H_
#define QUADMINE_CLOSED_INTERNALS_ORDERED_TASKS_H_

// Tasks run on several threads while their records reach the sink from the
// calling thread in the order the tasks were given: how both exact searches
// use more than one core without changing a byte of their output.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/record_buffer.h"
#include "common/threads.h"

namespace quadmine_closed {

// Runs the tasks given to add() on `threads` threads, the calling thread
// among them, each through a Runner of its own, and hands their records to
// `sink` from the calling thread, task by task in the order of add().
//
// Runner must have `void run(Task& task, RecordOut& out)`, which mines the
// task into `out`. `make_runner` is called on the thread that will use the
// runner, when that thread first runs a task.
//
// The calling thread hands over the records of finished tasks in order, and
// runs tasks itself when the window is full and its front has not finished,
// or, the newest first, when more than 16 tasks a thread wait to start (the
// front, handed over first, is left to the workers). At most 256 tasks a
// thread are in flight, so that a slow task at the front (a long one, or
// one whose thread is descheduled) leaves the others work for a while:
// tasks differ in length by a thousand times and more, and a window of 32 a
// thread let one long task idle a core. Only the few tasks waiting to start
// hold their input (a task's input can be a large share of an outer set),
// and the tasks of the window hold about `buffer_values` values of
// records in memory together, whatever the number of threads (a budget
// they share as their records come, each running task passing it by at
// most 256 KiB), so memory grows neither with the number of records nor
// much with the threads. The rest is spilled in writes of 256 KiB at
// least (an equal share of a window of 1,792 tasks was 9 KiB, and
// spilling in writes of that size took most of the system time) to one
// temporary file a thread, written by that thread alone: the open files
// do not grow with the window, and the threads' writes do not wait for
// each other (the file system takes one file's writes one at a time: with
// one file for the run, a fifth of the samples of grid11 written on 7
// threads waited there). A task should be large beside the hand-over (a
// lock, a buffer).
//
// When the sink offers a formatter (ConceptSink::formatter), each task's
// records are formatted by the thread that runs it and the calling thread
// hands their bytes to take_formatted, so that its own share of the work
// per record is a copy: on grid11 (4.2 million records) decoding and
// handing them over alone kept 7 threads at 0.37 of one thread's time.
// Those bytes get a quarter of the budget below, since they are several
// times larger than the compact records.
//
// A thread that cannot start (no memory for its stack, a process limit)
// leaves the work to the others, the calling thread at least. What a task
// or the sink throws (std::bad_alloc, TemporaryFileError, the sink's
// error) is rethrown by add() or finish() on the calling thread, once every
// worker has ended; the records of later tasks are then lost.
//
// One flag stops the run: `stop` when given (the run's, MiningOptions::stop,
// which its searches read between nodes), otherwise the sink's stop_flag()
// when it has one (a limit raises it), otherwise one of this object's own.
// A failure raises it too.
// Once it reads true no task starts, and tasks running stop at their next
// record (BufferOut throws MiningStopped): after a failure rather than run
// on, since when memory runs out every allocation is slow and the run's end
// would otherwise wait for them all; after a limit because the sink would
// refuse their records anyway.
template <typename Task, typename Runner>
class OrderedTasks {
 public:
  OrderedTasks(int threads, size_t buffer_values, std::function<std::unique_ptr<Runner>()> make_runner,
               ConceptSink& sink, std::atomic<bool>* stop = nullptr)
      : make_runner_(std::move(make_runner)), sink_(sink),
        stop_(stop != nullptr ? stop : sink.stop_flag() != nullptr ? sink.stop_flag() : &own_stop_),
        window_limit_(static_cast<size_t>(threads > 0 ? threads : 1) * kTasksPerThread),
        formatter_(sink.formatter()),
        unstarted_limit_(static_cast<size_t>(threads > 0 ? threads : 1) * kUnstartedPerThread),
        least_spill_(std::clamp<size_t>(buffer_values / static_cast<size_t>(threads > 0 ? threads : 1), 1,
                                        kLeastSpillValues)),
        budget_(formatter_ != nullptr ? buffer_values / kFormattedShare : buffer_values),
        spills_(static_cast<size_t>(threads > 0 ? threads : 1)) {
    share_allocator_under_address_limit();
    for (int i = 1; i < threads; ++i) {
      try {
        workers_.emplace_back([this, i] { work(spills_[static_cast<size_t>(i)]); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  ~OrderedTasks() { stop(); }

  OrderedTasks(const OrderedTasks&) = delete;
  OrderedTasks& operator=(const OrderedTasks&) = delete;

  // Queues `task`; may hand over records and run tasks before returning.
  void add(Task&& task) {
    auto slot = std::make_unique<Slot>(std::move(task), least_spill_, &spills_[0], stop_, &budget_, formatter_);
    std::unique_lock<std::mutex> lock(mutex_);
    window_.push_back(std::move(slot));
    ++unstarted_;
    ready_.notify_one();
    while (window_.size() >= window_limit_) advance(lock);
    // Too many waiting to start: the calling thread runs the newest, which
    // leaves the front, the tasks whose records are handed over first, to
    // the workers.
    while (unstarted_ > unstarted_limit_) {
      if (failure_) std::rethrow_exception(failure_);
      if (stopped()) throw MiningStopped();
      if (window_.front()->done) {
        advance(lock);
        continue;
      }
      size_t newest = window_.size() - 1;
      while (window_[newest]->started) --newest;
      run_as_caller(lock, window_[newest].get());
    }
  }

  // Hands over the records of every task given, ends the workers and
  // returns every runner made, for their counters.
  std::vector<std::unique_ptr<Runner>> finish() {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      producing_ = false;
      ready_.notify_all();
      while (!window_.empty()) advance(lock);
    }
    stop();
    std::vector<std::unique_ptr<Runner>> runners = std::move(worker_runners_);
    if (own_runner_) runners.push_back(std::move(own_runner_));
    return runners;
  }

 private:
  static constexpr size_t kTasksPerThread = 256;
  static constexpr size_t kUnstartedPerThread = 16;
  // Values a buffer holds at least before it spills: 256 KiB a write.
  static constexpr size_t kLeastSpillValues = size_t{1} << 16;
  // Formatted records hold a share of the budget: their bytes are several
  // times their compact form's (grid11's result records 136 bytes against
  // 20), so the buffers reached the whole budget where the compact ones
  // seldom did (curl-quads.txt at 1 1 1 1 on 7 threads, the result on
  // standard output: 103 MiB at the peak with the whole budget, 81 with a
  // quarter, 92 for the compact records).
  static constexpr size_t kFormattedShare = 4;

  struct Slot {
    Slot(Task&& t, size_t bound, SpillFile* spill, const std::atomic<bool>* stop, SharedBudget* budget,
         const ConceptFormatter* formatter)
        : task(std::move(t)), out(bound, spill, stop, budget, formatter) {}
    Task task;
    BufferOut out;
    bool started = false;
    bool done = false;
  };

  // One step towards emptying the front of the window; `lock` is held on
  // entry and exit.
  void advance(std::unique_lock<std::mutex>& lock) {
    if (failure_) std::rethrow_exception(failure_);
    if (stopped()) throw MiningStopped();
    if (window_.front()->done) {
      std::unique_ptr<Slot> slot = std::move(window_.front());
      window_.pop_front();
      if (next_unstarted_ > 0) --next_unstarted_;
      lock.unlock();
      try {
        slot->out.replay(sink_);
      } catch (const MiningStopped&) {
        // The flag raised by a worker's failure makes the sink refuse: the
        // failure is the one to report.
        lock.lock();
        if (failure_) std::rethrow_exception(failure_);
        throw;
      }
      slot.reset();
      lock.lock();
      return;
    }
    if (unstarted_ > 0) {
      run_as_caller(lock, first_unstarted());
      return;
    }
    changed_.wait(lock);
  }

  // The oldest task not started; there must be one. `lock` is held.
  Slot* first_unstarted() {
    while (window_[next_unstarted_]->started) ++next_unstarted_;
    return window_[next_unstarted_].get();
  }

  // run() on the calling thread, where a task stopped by a worker's failure
  // reports that failure.
  void run_as_caller(std::unique_lock<std::mutex>& lock, Slot* slot) {
    try {
      run(lock, slot, own_runner_, spills_[0]);
    } catch (const MiningStopped&) {
      if (!lock.owns_lock()) lock.lock();
      if (failure_) std::rethrow_exception(failure_);
      throw;
    }
  }

  // Runs the unstarted task of `slot` with `lock` released meanwhile, its
  // records spilled to `spill`, the running thread's.
  void run(std::unique_lock<std::mutex>& lock, Slot* slot, std::unique_ptr<Runner>& runner, SpillFile& spill) {
    slot->started = true;
    --unstarted_;
    lock.unlock();
    slot->out.spill_to(spill);
    if (!runner) runner = make_runner_();
    runner->run(slot->task, slot->out);
    slot->out.seal();
    slot->task = Task();
    lock.lock();
    slot->done = true;
    changed_.notify_all();
  }

  void work(SpillFile& spill) {
    std::unique_ptr<Runner> runner;
    std::unique_lock<std::mutex> lock(mutex_);
    try {
      for (;;) {
        if (stopping_ || failure_ || stopped()) break;
        if (unstarted_ > 0) {
          run(lock, first_unstarted(), runner, spill);
        } else if (!producing_) {
          break;
        } else {
          ready_.wait(lock);
        }
      }
    } catch (const MiningStopped&) {
      // Stopped because the run failed elsewhere, whose failure is the one
      // to report, or by the sink's limit. The task never becomes done: the
      // calling thread may be waiting for it, and must wake to see the stop.
      if (!lock.owns_lock()) lock.lock();
      changed_.notify_all();
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      if (!failure_) failure_ = std::current_exception();
      stop_->store(true, std::memory_order_relaxed);
      changed_.notify_all();
    }
    if (runner) worker_runners_.push_back(std::move(runner));
  }

  bool stopped() const { return stop_->load(std::memory_order_relaxed); }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      // Tasks still running are abandoned at their next record: this is
      // the end of a failed or stopped run. After finish() none is left,
      // and the flag stays down for the searches that follow in the run.
      if (!window_.empty()) stop_->store(true, std::memory_order_relaxed);
      ready_.notify_all();
    }
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  const std::function<std::unique_ptr<Runner>()> make_runner_;
  ConceptSink& sink_;
  std::atomic<bool>* const stop_;  // the given flag, the sink's or own_stop_
  const size_t window_limit_;
  const ConceptFormatter* const formatter_;  // the sink's, or null
  const size_t unstarted_limit_;
  const size_t least_spill_;
  SharedBudget budget_;  // before the window, whose buffers use it
  std::mutex mutex_;
  std::condition_variable ready_;    // a task to run, or the end
  std::condition_variable changed_;  // a task finished, or a failure
  // One a thread, the calling thread's first; before the window, whose
  // buffers use them.
  std::deque<SpillFile> spills_;
  std::deque<std::unique_ptr<Slot>> window_;
  size_t next_unstarted_ = 0;  // the window before it has started
  size_t unstarted_ = 0;
  bool producing_ = true;
  bool stopping_ = false;
  std::exception_ptr failure_;
  // The run's stop flag when the sink has none.
  std::atomic<bool> own_stop_{false};
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Runner>> worker_runners_;
  std::unique_ptr<Runner> own_runner_;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_ORDERED_TASKS_H_
