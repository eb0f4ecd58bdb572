// How a run ends early: a signal at any moment, or memory running out. The
// temporary result file must go, the previous result must stay, and the
// process must end as the signal says (or with one ERROR message and 1).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

const char kPrevious[] = "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }";

int temporaries_in(const std::string& directory) { return static_cast<int>(names_starting(directory, ".quadri_concepts.").size()); }

// Starts the program in `directory` with standard input from /dev/null and
// standard output and error to out.txt there; `limit_memory` caps its
// address space first; `ignored` is a signal it starts with ignored, as
// nohup or a script's background job leaves it.
StartedProgram start_miner(const std::string& directory, const std::vector<std::string>& args,
                           rlim_t limit_memory = 0, int ignored = 0) {
  ProgramLaunch launch(QUADMINE_BINARY, args);
  launch.directory = directory;
  launch.in = Stream::null();
  launch.out = Stream::file(directory + "/out.txt");
  launch.err = Stream::same_as_output();
  launch.prepare = [limit_memory, ignored] {
    if (ignored != 0 && signal(ignored, SIG_IGN) == SIG_ERR) return false;
    const rlimit limit{limit_memory, limit_memory};
    return limit_memory == 0 || setrlimit(RLIMIT_AS, &limit) == 0;
  };
  return start_program(launch);
}

// The base is a pipe that the test keeps open: the run is then held in the
// middle of loading, with its temporary result file made, for as long as
// the test wants. Each signal removes the temporary file and ends the run by
// that signal, leaving the previous result; a signal ignored by whoever
// started the run (nohup, a script's background job) stays ignored: the run
// goes on through it and writes its result.
TEST(InterruptionTest, EachSignalEndsTheRunCleanlyUnlessIgnoredAtStart) {
  signal(SIGPIPE, SIG_IGN);  // a run that died must fail the test, not kill it
  const struct {
    int signal_number;
    bool ignored_at_start;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + (c.ignored_at_start ? ", ignored at start" : ""));
    TempDir dir;
    dir.write("quadri_concepts.txt", kPrevious);
    const std::string base = dir.path() + "/base.fifo";
    ASSERT_EQ(mkfifo(base.c_str(), 0600), 0);
    StartedProgram program = start_miner(dir.path(), {"base.fifo", "1", "1", "1", "1"}, 0,
                                         c.ignored_at_start ? c.signal_number : 0);
    const int feed = open(base.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, "1 2 3 4\n", 8), 8);
    for (int wait = 0; wait < 5000 && temporaries_in(dir.path()) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(temporaries_in(dir.path()), 1) << "the temporary file is made before mining";
    program.kill(c.signal_number);
    if (c.ignored_at_start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(write(feed, "5 6 7 8\n", 8), 8) << "the run ended at the signal";
      close(feed);
    }
    const Ending end = program.wait();
    if (!c.ignored_at_start) close(feed);
    if (c.ignored_at_start) {
      EXPECT_EQ(end.status, 0) << end;
      EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"),
                "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {5, },  T = {6, },  R = {7, },  D = {8, }");
    } else {
      EXPECT_EQ(end.signal, c.signal_number) << end;
      EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
    }
    EXPECT_EQ(temporaries_in(dir.path()), 0);
  }
}

// kill -9 leaves the temporary result behind (no handler runs); the next
// run to the same destination removes it, but never the temporary of a run
// still going.
TEST(InterruptionTest, AKilledRunsTemporaryGoesWithTheNextRunNotALivingOnes) {
  signal(SIGPIPE, SIG_IGN);
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  const std::string base = dir.path() + "/base.fifo";
  ASSERT_EQ(mkfifo(base.c_str(), 0600), 0);
  // A run held in the middle of loading, once its own temporary is made
  // (beside `left`, a dead run's, which it may remove first).
  const auto held_run = [&](const std::vector<std::string>& left) {
    StartedProgram program = start_miner(dir.path(), {"base.fifo", "1", "1", "1", "1"});
    const int feed = open(base.c_str(), O_WRONLY);
    EXPECT_GE(feed, 0);
    for (int wait = 0; wait < 5000; ++wait) {
      const std::vector<std::string> now = names_starting(dir.path(), ".quadri_concepts.");
      if (!now.empty() && now != left) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::make_pair(std::move(program), feed);
  };
  std::vector<std::string> left;
  {
    auto [killed, feed] = held_run({});
    ASSERT_EQ(temporaries_in(dir.path()), 1);
    killed.kill(SIGKILL);
    EXPECT_EQ(killed.wait().signal, SIGKILL);
    close(feed);
    left = names_starting(dir.path(), ".quadri_concepts.");
  }
  ASSERT_EQ(left.size(), 1u) << "nothing could remove it";
  auto [living, feed] = held_run(left);
  const std::vector<std::string> living_temporary = names_starting(dir.path(), ".quadri_concepts.");
  ASSERT_EQ(living_temporary.size(), 1u) << "the living run removed the killed run's";
  EXPECT_NE(living_temporary, left);
  {
    const ProgramRun other = run_command(dir.path(), shell_quoted(QUADMINE_BINARY) + " base.txt 1 1 1 1 < /dev/null");
    EXPECT_EQ(other.status, 0) << other.out;
  }
  EXPECT_EQ(names_starting(dir.path(), ".quadri_concepts."), living_temporary) << "a living run's stays";
  ASSERT_EQ(write(feed, "5 6 7 8\n", 8), 8);
  close(feed);
  EXPECT_EQ(living.wait().status, 0);
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }");
  EXPECT_EQ(temporaries_in(dir.path()), 0);
}

// Runs the program under an address-space limit of `limit_mib` and returns
// its exit status (128 + N after signal N).
int run_limited(const TempDir& dir, const std::vector<std::string>& args, rlim_t limit_mib) {
  return start_miner(dir.path(), args, limit_mib << 20).wait().status;
}

// A base of many lines that the run holds in little memory (one run of
// five users): the run needs what it holds, not room for every line.
TEST(InterruptionTest, MemoryFollowsWhatTheRunHolds) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  TempDir dir;
  {
    std::FILE* base = std::fopen((dir.path() + "/base.txt").c_str(), "w");
    ASSERT_NE(base, nullptr);
    for (int line = 0; line < 2'000'000; ++line) std::fprintf(base, "%d 7 8 9\n", line % 5);
    std::fclose(base);
  }
  const int status = run_limited(dir, {"--threads", "1", "base.txt", "1", "1", "1", "1"}, 128);
  const std::string out = read_file(dir.path() + "/out.txt");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), "\nU = {0, 1, 2, 3, 4, },  T = {7, },  R = {8, },  D = {9, }");
}

// A small, dense base whose mining needs far more than its loading: memory
// runs out in the phases, and the run ends with the usual message.
TEST(InterruptionTest, MemoryExhaustionWhileMiningIsOneErrorAndLeavesNothing) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  TempDir dir;
  dir.write("quadri_concepts.txt", kPrevious);
  {
    // 60 users x 8 tags x 60 resources, each line there with probability
    // one half, sorted as the default run needs.
    std::mt19937 rng(7);
    std::FILE* base = std::fopen((dir.path() + "/base.txt").c_str(), "w");
    ASSERT_NE(base, nullptr);
    for (int r = 1; r <= 60; ++r)
      for (int t = 1; t <= 8; ++t)
        for (int u = 1; u <= 60; ++u)
          if (rng() % 2 == 0) std::fprintf(base, "%d %d %d 1\n", u, t, r);
    std::fclose(base);
  }
  const int status = run_limited(dir, {"--threads", "1", "base.txt", "1", "1", "1", "1"}, 48);
  const std::string out = read_file(dir.path() + "/out.txt");
  EXPECT_EQ(status, 1) << out;
  const std::size_t mining = out.find("Extraction des Tri-Concepts");
  const std::size_t error = out.find("\nERROR : ");
  ASSERT_NE(mining, std::string::npos) << "the base was loaded: " << out;
  ASSERT_NE(error, std::string::npos) << out;
  EXPECT_LT(mining, error) << out;
  EXPECT_EQ(out.find("\nERROR : ", error + 1), std::string::npos) << "one message: " << out;
  EXPECT_NE(out.find("Memoire insuffisante", error), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
}

// Memory running out in the exact mode's threads: a dense base of many
// long searches, all four threads busy, and --top holding every concept
// until the end. The run fails as on one thread, with one message and
// the previous result left, and promptly: every thread stops at the
// failure rather than each at the end of its work (the time is only a
// generous bound; the run takes about a second).
TEST(InterruptionTest, MemoryExhaustionOnThreadsStopsEveryThreadAtOnce) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  TempDir dir;
  dir.write("quadri_concepts.txt", kPrevious);
  {
    // The 10^4 grid minus its diagonal: 2^20 - 4 concepts.
    std::FILE* base = std::fopen((dir.path() + "/base.txt").c_str(), "w");
    ASSERT_NE(base, nullptr);
    for (int u = 0; u < 10; ++u)
      for (int t = 0; t < 10; ++t)
        for (int r = 0; r < 10; ++r)
          for (int d = 0; d < 10; ++d)
            if (!(u == t && t == r && r == d)) std::fprintf(base, "%d %d %d %d\n", u, t, r, d);
    std::fclose(base);
  }
  const auto started = std::chrono::steady_clock::now();
  const int status = run_limited(
      dir, {"--closed", "--threads", "4", "--top", "1000000000", "base.txt", "1", "1", "1", "1"}, 48);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string out = read_file(dir.path() + "/out.txt");
  EXPECT_EQ(status, 1) << out;
  const std::size_t error = out.find("\nERROR: ");
  ASSERT_NE(error, std::string::npos) << out;
  EXPECT_EQ(out.find("\nERROR", error + 1), std::string::npos) << "one message: " << out;
  EXPECT_NE(out.find("not enough memory", error), std::string::npos) << out;
  EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
