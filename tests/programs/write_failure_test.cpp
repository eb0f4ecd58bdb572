// A result that cannot be written ends the run with one message and status
// 1, and never leaves a half-written file: the previous result stays as it
// was, and no temporary file is left behind.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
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
    const ProgramRun run = run_miner(dir.path(), "base.txt 2 1 1 1", launcher);
    if (c.fits) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.result, one_run_result(c.users));
    } else {
      expect_write_error(run);
      EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
      EXPECT_EQ(run.result, kPrevious);
    }
    EXPECT_NE(run.result, "<absent>");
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
  const ProgramRun run = run_miner(dir.path(), "base.txt 2 1 1 1", launcher);
  expect_write_error(run);
  EXPECT_EQ(run.out.find("Chargement"), std::string::npos) << "refused before any mining";
  EXPECT_EQ(run.result, "<absent>");
  EXPECT_TRUE(others(dir.path(), {"base.txt"}).empty());
}

// Runs the program from `dir` with `args`, standard input from /dev/null,
// standard output on `out` and standard error in dir/err.txt; `prepare`
// runs in the child just before exec (signals, limits), as ProgramLaunch says.
Ending run_with_output(const std::string& dir, int out, const std::vector<std::string>& args,
                       std::function<bool()> prepare) {
  ProgramLaunch launch(QUADMINE_BINARY, args);
  launch.directory = dir;
  launch.in = Stream::null();
  launch.out = Stream::descriptor(out);
  launch.err = Stream::file(dir + "/err.txt");
  launch.prepare = std::move(prepare);
  return start_program(launch).wait();
}

std::vector<std::string> mode_and_thresholds(const std::string& mode) {
  std::vector<std::string> args;
  if (!mode.empty()) args.push_back(mode);
  for (const char* a : {"base.txt", "1", "1", "1", "1"}) args.push_back(a);
  return args;
}

// Standard output is a pipe whose reader is gone (`quadmine ... | head`, a
// closed ssh session), whether SIGPIPE is left to its default or ignored by
// the caller: both modes end as for any failed write on standard output,
// naming the cause, and leave the previous result and no temporary file.
TEST(WriteFailureTest, StandardOutputWithoutReaderIsAFailedWrite) {
  for (const char* mode : {"", "--closed"}) {
    for (bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (ignored ? " SIGPIPE ignored" : " SIGPIPE default"));
      TempDir dir;
      dir.write("base.txt", "5 6 7 8\n");
      dir.write("quadri_concepts.txt", kPrevious);
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);  // no reader, ever
      const Ending end = run_with_output(dir.path(), ends[1], mode_and_thresholds(mode), [ignored] {
        return signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL) != SIG_ERR;
      });
      close(ends[1]);
      const std::string err = read_file(dir.path() + "/err.txt");
      EXPECT_EQ(end.status, 1) << end << "\n" << err;
      // The historical words in the default run only.
      EXPECT_EQ(err, *mode == '\0' ? "\nERROR : Ecriture sur la sortie standard impossible (Broken pipe)...\n"
                                   : "\nERROR: cannot write on standard output: Broken pipe\n");
      EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
      EXPECT_TRUE(others(dir.path(), {"base.txt", "quadri_concepts.txt", "err.txt"}).empty());
    }
  }
}

// Standard output fails only in the closing lines that follow the result's
// writing (a file that reaches its size limit there): the run has still lost
// messages, so it fails and the previous result stays.
TEST(WriteFailureTest, StandardOutputLostInTheClosingLinesKeepsThePreviousResult) {
  struct Case {
    const char* mode;
    const char* closing;  // where the closing lines begin
  };
  for (const Case& c : {Case{"", "\n\n\nTime : "}, Case{"--closed", "\n\nClosed concepts found"}}) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    dir.write("base.txt", "5 6 7 8\n");
    const std::string printed = dir.path() + "/printed.txt";
    const auto run_into_file = [&](rlim_t limit) {
      const int out = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const Ending end = run_with_output(dir.path(), out, mode_and_thresholds(c.mode), [limit] {
        const rlimit size{limit, limit};
        return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &size) == 0;
      });
      close(out);
      return end;
    };
    ASSERT_EQ(run_into_file(RLIM_INFINITY).status, 0);
    const std::size_t closing = read_file(printed).find(c.closing);
    ASSERT_NE(closing, std::string::npos) << read_file(printed);

    dir.write("quadri_concepts.txt", kPrevious);
    const Ending end = run_into_file(static_cast<rlim_t>(closing + 20));
    const std::string err = read_file(dir.path() + "/err.txt");
    EXPECT_EQ(end.status, 1) << end << "\n" << err;
    EXPECT_EQ(err, *c.mode == '\0' ? "\nERROR : Ecriture sur la sortie standard impossible (File too large)...\n"
                                   : "\nERROR: cannot write on standard output: File too large\n");
    EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), kPrevious);
    EXPECT_TRUE(others(dir.path(), {"base.txt", "quadri_concepts.txt", "err.txt", "printed.txt"}).empty());
  }
}

// A destination that cannot take the result is refused before the base is
// loaded, and the base is never written: the base itself under any name, a
// named pipe nobody reads (which would hold the run forever), a directory.
TEST(WriteFailureTest, DestinationsThatCannotTakeTheResultAreRefusedFirst) {
  const std::string base = one_run(3);
  struct Case {
    const char* output;
    const char* reason;
    const char* english;  // the exact mode's words
  };
  for (const Case& c : {Case{"base.txt", "c'est la base lue", "it is the base being read"},
                        Case{"./base.txt", "c'est la base lue", "it is the base being read"},
                        Case{"link.txt", "c'est la base lue", "it is the base being read"},
                        Case{"hard.txt", "c'est la base lue", "it is the base being read"},
                        Case{"pipe", "personne ne lit ce tube", "nobody reads this named pipe"},
                        Case{"directory", "Is a directory", "Is a directory"}}) {
    for (const char* mode : {"", "--closed "}) {
      SCOPED_TRACE(std::string(mode) + c.output);
      TempDir dir;
      dir.write("base.txt", base);
      ASSERT_EQ(symlink("base.txt", (dir.path() + "/link.txt").c_str()), 0);
      ASSERT_EQ(link((dir.path() + "/base.txt").c_str(), (dir.path() + "/hard.txt").c_str()), 0);
      ASSERT_EQ(mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
      ASSERT_EQ(mkdir((dir.path() + "/directory").c_str(), 0755), 0);
      const ProgramRun run = run_miner(dir.path(), std::string(mode) + "-o " + c.output + " base.txt 2 1 1 1",
                                            "exec timeout 30 ");
      EXPECT_EQ(run.status, 1) << run.out;
      EXPECT_EQ(run.out, *mode == '\0' ? std::string("\nERROR : Ecriture du resultat \"") + c.output +
                                             "\" impossible (" + c.reason + ")...\n"
                                       : std::string("\nERROR: cannot write the result ") + c.output + ": " +
                                             c.english + "\n");
      EXPECT_EQ(read_file(dir.path() + "/base.txt"), base);
      EXPECT_TRUE(others(dir.path(), {"base.txt", "link.txt", "hard.txt", "pipe", "directory"}).empty());
    }
  }
}

}  // namespace
