// How a run ends early: a signal at any moment, or memory running out. The
// temporary result file must go, the previous result must stay, and the
// process must end as the signal says (or with one ERROR message and 1).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const char kPrevious[] = "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }";

int temporaries_in(const std::string& directory) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    count += e.path().filename().string().rfind(".quadri_concepts.", 0) == 0;
  }
  return count;
}

// Starts the program in `directory` with standard input from /dev/null and
// standard output and error to out.txt there; `limit_memory` caps its
// address space first; `ignored` is a signal it starts with ignored, as
// nohup or a script's background job leaves it.
pid_t start_program(const std::string& directory, const std::vector<std::string>& args,
                    rlim_t limit_memory = 0, int ignored = 0) {
  const pid_t child = fork();
  if (child != 0) return child;
  if (chdir(directory.c_str()) != 0) _exit(97);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) _exit(98);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (ignored != 0) signal(ignored, SIG_IGN);
  if (limit_memory != 0) {
    const rlimit limit{limit_memory, limit_memory};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv{const_cast<char*>(QUADMINE_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(QUADMINE_BINARY, argv.data());
  _exit(99);
}

// The base is a pipe that the test keeps open: the run is then held in the
// middle of loading, with its temporary result file made, for as long as
// the test wants.
TEST(InterruptionTest, EachSignalRemovesTheTemporaryFileAndEndsTheRunByThatSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    dir.write("quadri_concepts.txt", kPrevious);
    const std::string base = dir.path() + "/base.fifo";
    ASSERT_EQ(mkfifo(base.c_str(), 0600), 0);
    const pid_t child = start_program(dir.path(), {"base.fifo", "1", "1", "1", "1"});
    ASSERT_GT(child, 0);
    const int feed = open(base.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, "1 2 3 4\n", 8), 8);
    for (int wait = 0; wait < 5000 && temporaries_in(dir.path()) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(temporaries_in(dir.path()), 1) << "the temporary file is made before mining";
    kill(child, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(feed);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(temporaries_in(dir.path()), 0);
    EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
  }
}

// A signal ignored by whoever started the run stays ignored: the run goes
// on through it and writes its result.
TEST(InterruptionTest, ASignalIgnoredAtStartStaysIgnored) {
  signal(SIGPIPE, SIG_IGN);  // a run that died must fail the test, not kill it
  for (int signal_number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    const std::string base = dir.path() + "/base.fifo";
    ASSERT_EQ(mkfifo(base.c_str(), 0600), 0);
    const pid_t child = start_program(dir.path(), {"base.fifo", "1", "1", "1", "1"}, 0, signal_number);
    ASSERT_GT(child, 0);
    const int feed = open(base.c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, "1 2 3 4\n", 8), 8);
    for (int wait = 0; wait < 5000 && temporaries_in(dir.path()) == 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(temporaries_in(dir.path()), 1);
    kill(child, signal_number);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(feed, "5 6 7 8\n", 8), 8) << "the run ended at the signal";
    close(feed);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"),
              "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {5, },  T = {6, },  R = {7, },  D = {8, }");
  }
}

TEST(InterruptionTest, MemoryExhaustionIsOneErrorAndLeavesNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
  TempDir dir;
  dir.write("quadri_concepts.txt", kPrevious);
  // Every line its own run: one concept per line, far more than 128 MiB.
  {
    std::FILE* base = std::fopen((dir.path() + "/base.txt").c_str(), "w");
    ASSERT_NE(base, nullptr);
    for (int line = 0; line < 3'000'000; ++line) std::fprintf(base, "1 %d %d 1\n", line % 1000, line);
    std::fclose(base);
  }
  const pid_t child = start_program(dir.path(), {"base.txt", "1", "1", "1", "1"}, rlim_t{128} << 20);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string out = read_file(dir.path() + "/out.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
  const std::size_t error = out.find("\nERROR : ");
  ASSERT_NE(error, std::string::npos) << out;
  EXPECT_EQ(out.find("\nERROR : ", error + 1), std::string::npos) << "one message: " << out;
  EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
}

}  // namespace
