// quadmine-prepare as a process: signals and file size limits while it
// writes, concurrent runs into one output directory, --version and --help.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

const char* const kSet[] = {"base.txt",       "counts.txt",  "users.dict", "tags.dict",
                            "resources.dict", "values.dict", "prepare.json"};

std::string quoted(const std::string& s) { return shell_quoted(s); }

// Runs quadmine-prepare through the shell in `directory`, after `setup`
// (such as a ulimit).
ProgramRun run_prepare_in(const TempDir& directory, const std::string& args, const std::string& setup = "") {
  return run_command(directory.path(), setup + " " + quoted(QUADMINE_PREPARE_BINARY) + " " + args + " < /dev/null");
}

// Starts quadmine-prepare with `args` in `directory`, its output thrown away.
StartedProgram start_prepare(const std::string& directory, const std::vector<std::string>& args) {
  ProgramLaunch launch(QUADMINE_PREPARE_BINARY, args);
  launch.directory = directory;
  launch.in = Stream::null();
  launch.out = Stream::null();
  launch.err = Stream::null();
  return start_program(launch);
}

// Records with many distinct labels, so that writing takes a while; every
// label starts with `prefix`.
std::string many_records(const std::string& prefix, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += prefix + std::to_string(i % 5000) + "\t" + prefix + "tag" + std::to_string(i % 977) +
            "\t" + prefix + "/some/longer/resource/path/" + std::to_string(i) + "\t" + prefix +
            "v" + std::to_string(i % 7) + "\n";
  }
  return text;
}

// The seven files of a set, read through a descriptor of the directory, so
// that the set is the one directory's even while it is being replaced;
// empty when a file vanished meanwhile.
std::string read_set(const std::string& directory) {
  const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return "";
  std::string all;
  for (const char* name : kSet) {
    const int fd = openat(dir, name, O_RDONLY);
    if (fd < 0) {
      close(dir);
      return "";
    }
    all += std::string("== ") + name + "\n";
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      all.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  }
  close(dir);
  return all;
}

TEST(PrepareProcessTest, VersionAndPlainHelp) {
  TempDir scratch;
  ProgramRun run = run_prepare_in(scratch, "--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("quadmine-prepare ") + QUADMINE_VERSION + "\n");
  EXPECT_EQ(run.err, "");
  run = run_prepare_in(scratch, "--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("->"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("{year,month,week,day,hour}"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("--epoch"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
}

// A column of plain years is years, not seconds after 1970; epoch seconds
// are read only when --epoch says so, and a number that could be either is
// refused.
TEST(PrepareProcessTest, BareNumbersAreYearsOrDatesUnlessEpochIsGiven) {
  TempDir scratch;
  write_file(scratch / "years.tsv", "u\tt\tr\t2021\nu\tt\tr\t2022\nu\tt\tr\t20230314\n");
  ProgramRun run = run_prepare_in(scratch, "--time year -o out years.tsv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "out/values.dict")),
            "quadmine-set:ID 0 0 0 -\n2021 0 1 0 -\n2022 0 2 0 -\n2023 0 3 0 -\n");

  write_file(scratch / "epoch.tsv", "u\tt\tr\t1678784400\n");
  run = run_prepare_in(scratch, "--time day -o out epoch.tsv");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("epoch.tsv:1: timestamp '1678784400' does not parse"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("need --epoch"), std::string::npos) << run.err;
  run = run_prepare_in(scratch, "--time day --epoch -o out epoch.tsv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "out/values.dict")),
            "quadmine-set:ID 0 0 0 -\n2023-03-14 0 1 0 -\n");
  run = run_prepare_in(scratch, "--epoch -o out epoch.tsv");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--epoch: needs --time"), std::string::npos) << run.err;
}

// A signal while the set is being written removes the hidden directory and
// ends the run by that signal; the previous set stays as it was.
TEST(PrepareProcessTest, SignalsWhileWritingLeaveNoTemporaries) {
  TempDir scratch;
  write_file(scratch / "in.tsv", many_records("user", 60000));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::to_string(signal_number) + (replacing ? " replacing" : " creating"));
      fs::remove_all(scratch / "out");
      if (replacing) {
        fs::create_directory(scratch / "out");
        write_file(scratch / "out/base.txt", "previous");
      }
      bool caught = false;
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        StartedProgram program = start_prepare(scratch.path(), {"-o", "out", "in.tsv"});
        // Waits for the hidden directory of the new set, then interrupts.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (names_starting(scratch.path(), ".out.tmp-").empty() &&
               std::chrono::steady_clock::now() < give_up) {
          if (program.poll().status >= 0) break;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        program.kill(signal_number);
        const Ending end = program.wait();
        if (end.status == 0) continue;  // ended before the signal
        caught = true;
        EXPECT_EQ(end.signal, signal_number) << end;
      }
      ASSERT_TRUE(caught) << "every run ended before its signal";
      EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
      // A signal held back while the sets are exchanged ends the run only
      // once the new set is in place: then that set is whole.
      const auto entries =
          fs::exists(scratch / "out")
              ? std::distance(fs::directory_iterator(scratch / "out"), fs::directory_iterator())
              : 0;
      if (entries != 6) {
        if (replacing) {
          EXPECT_EQ(read_file(scratch / "out/base.txt"), "previous");
          EXPECT_EQ(entries, 1);
        } else {
          EXPECT_FALSE(fs::exists(scratch / "out"));
        }
      }
    }
  }
}

// A file size limit makes the write fail with one message, not kill the
// run; nothing is left behind.
TEST(PrepareProcessTest, FileSizeLimitIsAWriteFailure) {
  TempDir scratch;
  write_file(scratch / "in.tsv", many_records("user", 20000));
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing);
    if (replacing) {
      fs::create_directory(scratch / "out");
      write_file(scratch / "out/base.txt", "previous");
    }
    const ProgramRun run = run_prepare_in(scratch, "-o out in.tsv", "ulimit -f 100 &&");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "quadmine-prepare: cannot write out/base.txt: File too large\n");
    EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
    if (replacing) {
      EXPECT_EQ(read_file(scratch / "out/base.txt"), "previous");
    } else {
      EXPECT_FALSE(fs::exists(scratch / "out"));
    }
  }
}

// A file of the set that cannot be replaced stops the run before anything
// changes, rather than after some files of the set were.
TEST(PrepareProcessTest, AnUnreplaceableFileChangesNothing) {
  TempDir scratch;
  write_file(scratch / "in.tsv", "u\tt\tr\tv\n");
  fs::create_directories(scratch / "out/users.dict/inside");
  write_file(scratch / "out/base.txt", "previous");
  const ProgramRun run = run_prepare_in(scratch, "-o out in.tsv");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-prepare: cannot replace out/users.dict: it is a directory\n");
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "previous");
  EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
}

// Runs into the same directory at the same time, and a reader meanwhile,
// each see one whole set: never base.txt of one run beside dictionaries of
// the other.
TEST(PrepareProcessTest, ConcurrentRunsNeverMixTheirSets) {
  TempDir scratch;
  write_file(scratch / "x.tsv", many_records("x", 3000));
  write_file(scratch / "y.tsv", many_records("y", 3000));
  ASSERT_EQ(run_prepare_in(scratch, "-o x-alone x.tsv").status, 0);
  ASSERT_EQ(run_prepare_in(scratch, "-o y-alone y.tsv").status, 0);
  const std::string set_x = read_set(scratch / "x-alone");
  const std::string set_y = read_set(scratch / "y-alone");
  ASSERT_NE(set_x, set_y);
  // The runs share no label, so their sets differ in every file.
  ASSERT_EQ(run_prepare_in(scratch, "-o out x.tsv").status, 0);
  write_file(scratch / "out/notes.txt", "kept");

  std::atomic<bool> writing{true};
  std::atomic<int> mixed{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = read_set(scratch / "out");
      if (seen.empty()) continue;  // replaced while read: read again
      ++reads;
      if (seen != set_x && seen != set_y) ++mixed;
    }
  });
  for (int round = 0; round < 15; ++round) {
    StartedProgram x = start_prepare(scratch.path(), {"-o", "out", "x.tsv"});
    StartedProgram y = start_prepare(scratch.path(), {"-o", "out", "y.tsv"});
    const Ending x_end = x.wait();
    const Ending y_end = y.wait();
    EXPECT_EQ(x_end.status, 0) << x_end;
    EXPECT_EQ(y_end.status, 0) << y_end;
    const std::string after = read_set(scratch / "out");
    EXPECT_TRUE(after == set_x || after == set_y) << "round " << round;
  }
  writing = false;
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(read_file(scratch / "out/notes.txt"), "kept");
  EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
}

// A bind mount made for a test, undone however the test ends.
class BindMount {
 public:
  BindMount(const std::string& source, const std::string& target) : target_(target) {
    mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

// quadmine-prepare never moves what it did not write. A user's file in the
// output directory stays, the very same file; a subdirectory or a mount
// point (whose data used to end up in the hidden directory beside, which
// a user would delete) stops the run before any change.
TEST(PrepareProcessTest, WhatPrepareDidNotWriteStaysOrStopsTheRun) {
  TempDir scratch;
  write_file(scratch / "in.tsv", "u\tt\tr\tv\n");
  fs::create_directory(scratch / "out");
  write_file(scratch / "out/base.txt", "previous");
  write_file(scratch / "out/notes.txt", "the user's");
  struct stat before, after;
  ASSERT_EQ(stat((scratch / "out/notes.txt").c_str(), &before), 0);
  ProgramRun run = run_prepare_in(scratch, "-o out in.tsv");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(stat((scratch / "out/notes.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a copy";
  EXPECT_EQ(read_file(scratch / "out/notes.txt"), "the user's");
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "1 1 1 1\n");

  const auto refused = [&](const std::string& name, const std::string& what) {
    SCOPED_TRACE(name);
    write_file(scratch / "out/base.txt", "previous");
    const ProgramRun refusal = run_prepare_in(scratch, "-o out in.tsv");
    EXPECT_EQ(refusal.status, 1);
    EXPECT_EQ(refusal.err, "quadmine-prepare: cannot replace output directory out: out/" + name +
                               " " + what +
                               " that quadmine-prepare did not write and cannot keep in place "
                               "while it replaces the set; move it out of out, or prepare into "
                               "another directory\n");
    EXPECT_EQ(read_file(scratch / "out/base.txt"), "previous");
    EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
  };
  fs::create_directory(scratch / "out/reports");
  write_file(scratch / "out/reports/r.html", "a report");
  refused("reports", "is a directory");
  EXPECT_EQ(read_file(scratch / "out/reports/r.html"), "a report");
  fs::remove_all(scratch / "out/reports");

  fs::create_directory(scratch / "elsewhere");
  write_file(scratch / "elsewhere/data.txt", "mounted data");
  fs::create_directory(scratch / "out/mnt");
  write_file(scratch / "mounted-file.txt", "a mounted file");
  write_file(scratch / "out/file-mount.txt", "");
  {
    const BindMount directory(scratch / "elsewhere", scratch / "out/mnt");
    if (!directory.mounted()) GTEST_SKIP() << "bind mounts need privileges: " << std::strerror(errno);
    refused("mnt", "is a mount point");
    EXPECT_EQ(read_file(scratch / "out/mnt/data.txt"), "mounted data");
  }
  fs::remove(scratch / "out/mnt");
  {
    const BindMount file(scratch / "mounted-file.txt", scratch / "out/file-mount.txt");
    ASSERT_TRUE(file.mounted());
    refused("file-mount.txt", "is a mount point");
    EXPECT_EQ(read_file(scratch / "out/file-mount.txt"), "a mounted file");
  }
  {
    const BindMount file(scratch / "mounted-file.txt", scratch / "out/base.txt");
    ASSERT_TRUE(file.mounted());
    const ProgramRun refusal = run_prepare_in(scratch, "-o out in.tsv");
    EXPECT_EQ(refusal.status, 1);
    EXPECT_NE(refusal.err.find("out/base.txt is a mount point"), std::string::npos) << refusal.err;
    EXPECT_EQ(names_starting(scratch.path(), ".out."), std::vector<std::string>{});
  }
}

}  // namespace
