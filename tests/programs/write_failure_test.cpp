// A result that cannot be written ends the run with one message and status
// 1, and never leaves a half-written file: the previous result stays as it
// was, and no temporary file is left behind.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

const char kPrevious[] = "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }";

// Names in `dir` other than those given.
std::vector<std::string> others(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_known = false;
      for (const std::string& k : known) is_known = is_known || name == k;
      if (!is_known) found.push_back(name);
    }
    closedir(d);
  }
  return found;
}

// One run of `users` users: the result record grows with the number of
// users, about five bytes each.
std::string one_run(int users) {
  std::string base;
  for (int u = 0; u < users; ++u) base += std::to_string(u) + " 7 8 9\n";
  return base;
}

std::string one_run_result(int users) {
  std::string record = "\nU = {";
  for (int u = 0; u < users; ++u) record += std::to_string(u) + ", ";
  return record + "},  T = {7, },  R = {8, },  D = {9, }";
}

void expect_write_error(const ProgramRun& run) {
  EXPECT_EQ(run.status, 1) << run.out;
  const std::size_t first = run.out.find("\nERROR : ");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\nERROR : ", first + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("quadri_concepts.txt", first), std::string::npos) << run.out;
}

// Under a file size limit of one block (1024 bytes), whether the limit
// signal is ignored by the caller or left to its default (which would kill
// a program that does not handle it): a small result is written, a large
// one is refused with the write error and the previous file survives.
TEST(WriteFailureTest, FileSizeLimitKeepsThePreviousResult) {
  struct Case {
    const char* launcher;
    int users;
    bool fits;
  };
  for (const Case& c : {Case{"trap '' XFSZ; ulimit -f 1; exec ", 20, true},
                        Case{"trap '' XFSZ; ulimit -f 1; exec ", 1000, false},
                        Case{"ulimit -f 1; exec ", 1000, false}}) {
    SCOPED_TRACE(std::string(c.launcher) + std::to_string(c.users));
    const std::string launcher = c.launcher;
    TempDir dir;
    dir.write("base.txt", one_run(c.users));
    dir.write("quadri_concepts.txt", kPrevious);
    const std::string out = dir.path() + ".out";
    const ProgramRun run = run_program_in(dir.path(), out, "base.txt 2 1 1 1", launcher);
    unlink(out.c_str());
    if (c.fits) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.result, one_run_result(c.users));
    } else {
      expect_write_error(run);
      EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
      EXPECT_EQ(run.result, kPrevious);
    }
    EXPECT_TRUE(run.has_result);
    EXPECT_TRUE(others(dir.path(), {"base.txt", "quadri_concepts.txt"}).empty());
  }
}

// A working directory the program may not write to. Root writes anywhere,
// so as root the program runs as nobody.
TEST(WriteFailureTest, UnwritableDirectoryLeavesNoResult) {
  TempDir dir;
  dir.write("base.txt", one_run(3));
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const std::string launcher =
      geteuid() == 0 ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups " : "exec ";
  const std::string out = dir.path() + ".out";
  const ProgramRun run = run_program_in(dir.path(), out, "base.txt 2 1 1 1", launcher);
  unlink(out.c_str());
  expect_write_error(run);
  EXPECT_EQ(run.out.find("Chargement"), std::string::npos) << "refused before any mining";
  EXPECT_FALSE(run.has_result);
  EXPECT_TRUE(others(dir.path(), {"base.txt"}).empty());
}

}  // namespace
