#include "closed/internals/ordered_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "collecting_sink.h"

namespace {

using quadmine_closed::OrderedTasks;
using quadmine_closed::RecordOut;
using quadmine_closed::RecordSets;

struct Task {
  int id = -1;
};

// Task k gives k % 4 records (k, j), after `before` has run for k.
class Runner {
 public:
  explicit Runner(const std::function<void(int)>& before) : before_(before) {}

  void run(Task& task, RecordOut& out) {
    before_(task.id);
    ++ran;
    RecordSets record;
    for (int j = 0; j < task.id % 4; ++j) {
      record[0] = {task.id};
      record[1] = {j};
      out.put(record);
    }
  }

  int ran = 0;

 private:
  const std::function<void(int)>& before_;
};

std::vector<Record> expected_records(int tasks) {
  std::vector<Record> records;
  for (int k = 0; k < tasks; ++k) {
    for (int j = 0; j < k % 4; ++j) {
      Record record;
      record[0] = {k};
      record[1] = {j};
      records.push_back(record);
    }
  }
  return records;
}

// Adds tasks 0 .. tasks-1, finishes, and returns how many tasks the
// runners ran together.
int run_tasks(int threads, size_t buffer_values, int tasks, const std::function<void(int)>& before,
              quadmine_closed::ConceptSink& sink) {
  OrderedTasks<Task, Runner> ordered(
      threads, buffer_values, [&] { return std::make_unique<Runner>(before); }, sink);
  for (int k = 0; k < tasks; ++k) ordered.add(Task{k});
  int ran = 0;
  for (const auto& runner : ordered.finish()) ran += runner->ran;
  return ran;
}

// Tasks that end out of order, with memory for a few records or plenty:
// the sink gets every record once, task by task in the order of add().
TEST(OrderedTasksTest, RecordsReachTheSinkInTheOrderTasksWereGiven) {
  const int kTasks = 3000;
  for (int threads : {1, 2, 5}) {
    for (size_t buffer_values : {size_t{4}, size_t{1} << 20}) {
      std::mutex rng_mutex;
      std::mt19937 rng(static_cast<uint32_t>(threads));
      auto jitter = [&](int) {
        int micros;
        {
          std::lock_guard<std::mutex> lock(rng_mutex);
          micros = std::uniform_int_distribution<int>(0, 200)(rng);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(micros));
      };
      CollectingSink sink;
      EXPECT_EQ(run_tasks(threads, buffer_values, kTasks, jitter, sink), kTasks);
      EXPECT_EQ(sink.records, expected_records(kTasks)) << threads << " threads, " << buffer_values << " values";
    }
  }
}

// A task at the front that does not end (long, or its thread descheduled)
// leaves the later tasks to the other threads: here it ends only once the
// last of them has run, which a window of fewer tasks than these would
// never allow.
TEST(OrderedTasksTest, ASlowTaskAtTheFrontDoesNotHoldTheOthers) {
  const int kTasks = 400;
  std::mutex mutex;
  std::condition_variable last_ran;
  bool released = false;
  bool timed_out = false;
  auto before = [&](int id) {
    std::unique_lock<std::mutex> lock(mutex);
    if (id == kTasks - 1) {
      released = true;
      last_ran.notify_all();
    } else if (id == 0 && !last_ran.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
      timed_out = true;
    }
  };
  CollectingSink sink;
  EXPECT_EQ(run_tasks(2, size_t{1} << 20, kTasks, before, sink), kTasks);
  EXPECT_FALSE(timed_out) << "the first task waited for the last in vain";
  EXPECT_EQ(sink.records, expected_records(kTasks));
}

class FailingSink : public CollectingSink {
 public:
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d, uint64_t missing) override {
    if (records.size() == 10) throw std::runtime_error("disk full");
    CollectingSink::take(u, t, r, d, missing);
  }
};

// What a task or the sink throws reaches the calling thread, from add() or
// finish(), once the workers have ended; the records before it are whole.
TEST(OrderedTasksTest, FailuresReachTheCallingThread) {
  for (int threads : {1, 2, 3}) {
    const std::function<void(int)> failing_task = [](int id) {
      if (id == 25) throw std::runtime_error("no memory");
    };
    const std::function<void(int)> nothing = [](int) {};
    struct Case {
      const char* name;
      const std::function<void(int)>& before;
      bool failing_sink;
    } const cases[] = {{"a task throws", failing_task, false}, {"the sink throws", nothing, true}};
    for (const Case& c : cases) {
      CollectingSink collecting;
      FailingSink failing;
      CollectingSink& sink = c.failing_sink ? failing : collecting;
      EXPECT_THROW(run_tasks(threads, 16, 200, c.before, sink), std::runtime_error)
          << c.name << ", " << threads << " threads";
      const std::vector<Record> all = expected_records(200);
      ASSERT_LE(sink.records.size(), all.size());
      EXPECT_TRUE(std::equal(sink.records.begin(), sink.records.end(), all.begin())) << c.name;
    }
  }
}

// Puts the record (task's id) every 100 microseconds until `out` throws
// to stop the task, or for a minute at most, so that a run that is never
// stopped still ends (and fails its test on time).
void put_until_stopped(const Task& task, RecordOut& out) {
  RecordSets record;
  record[0] = {task.id};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    out.put(record);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Runs tasks whose records never end until the run is stopped, beside one
// that fails: the failure reaches the caller once the others have noticed
// it, at their next record, not once they would have ended.
class EndlessRunner {
 public:
  void run(Task& task, RecordOut& out) {
    if (task.id == 1) throw std::bad_alloc();
    put_until_stopped(task, out);
  }
};

// A sink with a stop flag, as a limit has: take refuses once it is up. The
// run then has one flag, raised by the limit and by a failure alike.
class FlaggedSink : public CollectingSink {
 public:
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d, uint64_t missing) override {
    if (flag.load()) throw quadmine_closed::MiningStopped();
    CollectingSink::take(u, t, r, d, missing);
  }
  std::atomic<bool>* stop_flag() override { return &flag; }

  std::atomic<bool> flag{false};
};

TEST(OrderedTasksTest, AFailureStopsTheOtherTasksAtOnce) {
  for (bool flagged : {false, true}) {
    for (int threads : {2, 4}) {
      CollectingSink plain;
      FlaggedSink with_flag;
      CollectingSink& sink = flagged ? with_flag : plain;
      const auto started = std::chrono::steady_clock::now();
      try {
        OrderedTasks<Task, EndlessRunner> ordered(
            threads, size_t{1} << 10, [] { return std::make_unique<EndlessRunner>(); }, sink);
        for (int k = 0; k < 8; ++k) ordered.add(Task{k});
        ordered.finish();
        ADD_FAILURE() << "the failure was lost";
      } catch (const std::bad_alloc&) {
      } catch (const quadmine_closed::MiningStopped&) {
        ADD_FAILURE() << "the stop hid the failure, " << threads << " threads";
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // Generous: the tasks stop within a record, a fraction of a
      // millisecond; left alone, they would run a minute.
      EXPECT_LT(seconds, 20.0) << threads << " threads, flagged " << flagged;
    }
  }
}

// The sink's flag raised from another thread (a time limit) stops the
// tasks running, the calling thread's among them, at their next record,
// and no task starts after it: the caller gets MiningStopped.
TEST(OrderedTasksTest, TheSinksFlagStopsEveryTaskAtOnce) {
  struct EndlessOnly {
    void run(Task& task, RecordOut& out) { put_until_stopped(task, out); }
  };
  for (int threads : {1, 2, 4}) {
    FlaggedSink sink;
    std::thread timer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      sink.flag.store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    bool stopped = false;
    try {
      OrderedTasks<Task, EndlessOnly> ordered(
          threads, size_t{1} << 10, [] { return std::make_unique<EndlessOnly>(); }, sink);
      for (int k = 0; k < 64; ++k) ordered.add(Task{k});
      ordered.finish();
    } catch (const quadmine_closed::MiningStopped&) {
      stopped = true;
    }
    EXPECT_TRUE(stopped) << threads << " threads";
    timer.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 20.0) << threads << " threads";
  }
}

}  // namespace
