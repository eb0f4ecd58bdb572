#ifndef QUADMINE_COMMON_THREADS_H_
#define QUADMINE_COMMON_THREADS_H_

// How the programs use threads: how many the process may run on, and
// starting helpers so that a thread that cannot start (no memory for its
// stack, a limit on threads) costs speed, never the run. Every thread
// started here is joined on every path, so no std::thread is ever destroyed
// joinable.

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The number of CPUs the process may run on: those of its CPU affinity
// (taskset, a batch scheduler's allocation), further bounded by the CPU
// quota of its cgroup (cgroup v2 cpu.max of its cgroup and of each parent,
// rounded up), at least 1. The default thread count of both modes.
int usable_cpus();

// The CPU quota, in whole CPUs rounded up, that cgroup v2 sets for the
// cgroup named in `self_cgroup` (the text of /proc/self/cgroup), read from
// cpu.max files under `cgroup_root` (/sys/fs/cgroup): the smallest over the
// cgroup and its parents. Nothing when no quota applies or the files cannot
// be read.
std::optional<int> cgroup_cpu_limit(const std::string& cgroup_root, const std::string& self_cgroup);

// Readies the C library's allocator for threads under a limit on the
// process's address space (ulimit -v, RLIMIT_AS): with such a limit, every
// thread then allocates from one shared pool. A pool of its own for each
// thread reserves 64 MiB of address space at a time, which the limit soon
// refuses; the allocator then makes a system call or three for each
// allocation, and a run that should fail at once crawls on for tens of
// seconds. Without a limit, or with a C library other than glibc, does
// nothing. Safe to call any number of times, from any thread; it matters
// only before the threads first allocate, so every function here that
// starts threads calls it.
void share_allocator_under_address_limit();

// Up to `wanted` helper threads, each running task(k) for its own index k
// (1, 2, ... in the order started). Starting stops at the first thread that
// cannot start; the others run. join() waits for all and rethrows the first
// exception a task let out; the destructor joins too, and drops it.
class WorkerThreads {
 public:
  WorkerThreads(int wanted, const std::function<void(int)>& task);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // How many threads started, from 0 to `wanted`.
  int started() const { return static_cast<int>(threads_.size()); }

  void join();

 private:
  void join_all() noexcept;

  std::function<void(int)> task_;
  std::vector<std::thread> threads_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

// Runs task(k) for every k in [0, parts): part 0 on the calling thread, the
// others on threads of their own, and on the calling thread, after part 0,
// each part whose thread could not start. Returns once every part has
// ended, rethrowing the first exception a part let out.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& task);

// A task run beside the caller: on a thread of its own when one can start,
// otherwise by the caller itself in wait(), the point where it would have
// waited for it anyway.
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<void()> task);
  ~BackgroundTask();
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Returns once the task has run, rethrowing what it let out.
  void wait();

 private:
  std::function<void()> task_;
  std::optional<WorkerThreads> thread_;
  bool done_ = false;
};

#endif  // QUADMINE_COMMON_THREADS_H_
