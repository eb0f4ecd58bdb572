// The CPUs the process may use, and helper threads that may not all start.

#include "common/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

TEST(ThreadsTest, CgroupQuotaIsTheSmallestOnThePathRoundedUp) {
  struct Case {
    const char* name;
    const char* self;                                   // /proc/self/cgroup
    std::vector<std::pair<const char*, const char*>> files;  // directory, cpu.max
    int expected;                                       // 0: no limit
  };
  const std::vector<Case> cases = {
      {"no quota anywhere", "0::/job\n", {{"/job", "max 100000\n"}}, 0},
      {"a quota of one and a half CPUs", "0::/job\n", {{"/job", "150000 100000\n"}}, 2},
      {"a parent's quota is smaller", "0::/a/b\n", {{"/a/b", "400000 100000"}, {"/a", "200000 100000"}}, 2},
      {"the namespace root's quota", "0::/\n", {{"", "300000 100000"}}, 3},
      {"a quota below one CPU", "0::/job\n", {{"/job", "5000 100000"}}, 1},
      {"cgroup v1 only", "4:cpu,cpuacct:/job\n", {{"/job", "100000 100000"}}, 0},
      {"an unreadable quota", "0::/job\n", {{"/job", "lots 100000"}}, 0},
      {"no file", "0::/job\n", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    for (const auto& [directory, content] : c.files) {
      std::filesystem::create_directories(root.path() + directory);
      root.write(std::string(directory).substr(std::string(directory).empty() ? 0 : 1) +
                     (std::string(directory).empty() ? "" : "/") + "cpu.max",
                 content);
    }
    const std::optional<int> limit = cgroup_cpu_limit(root.path(), c.self);
    EXPECT_EQ(limit.value_or(0), c.expected);
  }
}

// The default thread count follows the CPU affinity, not the machine.
TEST(ThreadsTest, UsableCpusFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU only";
  EXPECT_LE(usable_cpus(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int usable = usable_cpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable, 1);
}

TEST(ThreadsTest, EveryPartRunsOnceAndTheFirstFailureComesBack) {
  for (std::size_t parts : {1u, 2u, 7u}) {
    std::vector<std::atomic<int>> runs(parts);
    run_parts(parts, [&](std::size_t k) { ++runs[k]; });
    for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << parts << " parts, part " << k;
  }
  EXPECT_THROW(run_parts(3, [](std::size_t k) {
                 if (k == 2) throw std::runtime_error("part 2");
               }),
               std::runtime_error);
  std::atomic<int> ran{0};
  BackgroundTask task([&] { ++ran; });
  task.wait();
  task.wait();
  EXPECT_EQ(ran.load(), 1);
  WorkerThreads failing(2, [](int) { throw std::bad_alloc(); });
  EXPECT_THROW(failing.join(), std::bad_alloc);
}

// Under an address-space limit that leaves room for a few thread stacks
// only, many more parts than threads still all run, once each, and a
// background task runs even when its thread cannot start.
TEST(ThreadsTest, ThreadsThatCannotStartCostOnlySpeed) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // About 40 MiB beyond what the process maps already: a few 8 MiB stacks.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{40} << 20);
    const rlimit cap{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
    constexpr std::size_t kParts = 200;
    std::vector<std::atomic<int>> runs(kParts);
    try {
      run_parts(kParts, [&](std::size_t k) { ++runs[k]; });
    } catch (...) {
      _exit(4);
    }
    for (const std::atomic<int>& r : runs) {
      if (r.load() != 1) _exit(5);
    }
    WorkerThreads many(kParts, [](int) {});
    const bool some_missing = many.started() < static_cast<int>(kParts);
    many.join();
    if (!some_missing) _exit(6);  // the limit did not bite: the test shows nothing
    _exit(0);
  }
  const Ending end = wait_for_end(child);
  EXPECT_EQ(end.status, 0) << end << " (3: no limit set, 4: a part failed, 5: a part missed or ran twice, "
                                     "6: every thread started)";
}

}  // namespace
