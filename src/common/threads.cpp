/*
 * Counts the CPUs the process may use and runs work on helper threads, the calling thread standing
 * in for those that do not start. The count comes from the affinity mask, or from the hardware
 * when that gives none, and is lowered to the smallest cgroup quota found. Helpers keep the first
 * exception under a lock, and it is rethrown only after all of them are joined.
 */
#include "common/threads.h"

#include <sched.h>
#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

int affinity_cpus() {
  // The set is sized for machines of up to this many CPUs, and grown when
  // the kernel says it is too small.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (set == nullptr) return 0;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count;
    // EINVAL means the mask was too small, so the next size is tried; after another error, 0 sends
    // usable_cpus to the hardware count.
    if (errno != EINVAL) return 0;
  }
  return 0;
}

// The quota in cpu.max ("QUOTA PERIOD" or "max PERIOD"), in CPUs rounded up.
std::optional<int> quota_in(const std::string& file) {
  std::ifstream in(file);
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  char* end = nullptr;
  const long long amount = std::strtoll(quota.c_str(), &end, 10);
  if (end == quota.c_str() || *end != '\0' || amount <= 0) return std::nullopt;
  // Rounds up: a quota of 150000 over a period of 100000 gives 249999 / 100000 = 2 CPUs.
  const long long cpus = (amount + period - 1) / period;
  return static_cast<int>(std::min<long long>(cpus, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<int> cgroup_cpu_limit(const std::string& cgroup_root, const std::string& self_cgroup) {
  // cgroup v2 has one line, "0::PATH"; v1 lines name their controllers.
  std::istringstream lines(self_cgroup);
  std::string path;
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("0::", 0) == 0) {
      path = line.substr(3);
      found = true;
    }
  }
  if (!found || path.empty() || path[0] != '/') return std::nullopt;
  std::optional<int> limit;
  // Walks from the cgroup up to the root: "/a/b", "/a", then "/". A level without a usable quota
  // leaves the limit as it is.
  for (;;) {
    const std::string directory = cgroup_root + (path == "/" ? "" : path);
    if (const std::optional<int> here = quota_in(directory + "/cpu.max")) {
      limit = limit ? std::min(*limit, *here) : *here;
    }
    if (path == "/") break;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return limit;
}

int usable_cpus() {
  int cpus = affinity_cpus();
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  std::ifstream self("/proc/self/cgroup");
  std::stringstream text;
  text << self.rdbuf();
  if (const std::optional<int> quota = cgroup_cpu_limit("/sys/fs/cgroup", text.str())) {
    cpus = cpus > 0 ? std::min(cpus, *quota) : *quota;
  }
  return std::max(1, cpus);
}

void share_allocator_under_address_limit() {
  static std::once_flag once;
  // The limit is read at the first call only; one set later goes unnoticed.
  std::call_once(once, [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
  });
}

WorkerThreads::WorkerThreads(int wanted, const std::function<void(int)>& task) : task_(task) {
  share_allocator_under_address_limit();
  auto body = [this](int k) {
    try {
      task_(k);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(failure_mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  };
  try {
    // Room is reserved before any thread exists; if that fails, started() is 0 and callers do the
    // work themselves.
    threads_.reserve(static_cast<std::size_t>(std::max(0, wanted)));
    for (int k = 1; k <= wanted; ++k) threads_.emplace_back(body, k);
  } catch (const std::system_error&) {
    // No thread for this one (EAGAIN: no stack, a limit): run with the others.
  } catch (const std::bad_alloc&) {
  }
}

WorkerThreads::~WorkerThreads() { join_all(); }

void WorkerThreads::join_all() noexcept {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WorkerThreads::join() {
  join_all();
  // All helpers have ended, so no lock is needed. The exchange clears the failure, so a second
  // join() does not throw it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& task) {
  if (parts == 0) return;
  WorkerThreads helpers(static_cast<int>(parts - 1), [&](int k) { task(static_cast<std::size_t>(k)); });
  // If this throws, the destructor of helpers still joins them before the captured task goes out
  // of scope.
  task(0);
  // With 4 parts and one helper started, the helper runs part 1 and the caller runs parts 0, 2 and
  // 3.
  for (std::size_t k = static_cast<std::size_t>(helpers.started()) + 1; k < parts; ++k) task(k);
  helpers.join();
}

BackgroundTask::BackgroundTask(std::function<void()> task) : task_(std::move(task)) {
  thread_.emplace(1, [this](int) { task_(); });
  if (thread_->started() == 0) thread_.reset();
}

// Members go in reverse order, so thread_ joins while task_ still exists. A task that got no
// thread never runs unless wait() is called.
BackgroundTask::~BackgroundTask() = default;

void BackgroundTask::wait() {
  if (done_) return;
  // Set before the task can throw, so a later wait() returns at once instead of running it again.
  done_ = true;
  if (thread_) {
    thread_->join();
  } else {
    task_();
  }
}
