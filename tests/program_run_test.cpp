// The tests' launcher: what a started program sees (streams, directory,
// environment, terminal, prepared dispositions), how its ending reads, and
// how a start that cannot happen is told.

#include "program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// Everything readable from `fd` until its end (or, for a terminal, until
// the program's side is closed); what came within ten seconds when the end
// does not come.
std::string read_all(int fd) {
  std::string text;
  char chunk[4096];
  pollfd ready{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Standard input from a file or a pipe the test writes and closes, standard
// error merged into a piped standard output, and a directory of its own.
TEST(ProgramRunTest, TheProgramSeesWhatItsLaunchSays) {
  TempDir dir;
  const std::string input = dir.write("input.txt", "from the test\n");
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "input piped" : "input from a file");
    ProgramLaunch launch("/bin/sh", {"-c", "cat; pwd -P; echo to-error >&2; exit 3"});
    launch.directory = dir.path();
    launch.in = piped ? Stream::pipe() : Stream::file(input);
    launch.out = Stream::pipe();
    launch.err = Stream::same_as_output();
    StartedProgram program = start_program(launch);
    if (piped) {
      ASSERT_EQ(write(program.input(), "from the test\n", 14), 14);
      program.close_input();  // the program's cat ends only if no copy of this end is left open
    }
    const std::string seen = read_all(program.output());
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(seen, "from the test\n" + std::string(real) + "\nto-error\n");
    std::free(real);
    const Ending end = program.wait_for(std::chrono::seconds(10));
    EXPECT_EQ(end.status, 3) << end;
    EXPECT_EQ(end.signal, 0);
  }
}

// The test's environment, with each variable the launch names set once, to
// the launch's value.
TEST(ProgramRunTest, TheEnvironmentIsTheTestsWithItsLaunchVariables) {
  ASSERT_EQ(setenv("PROGRAM_RUN_TEST_KEPT", "kept", 1), 0);
  ASSERT_EQ(setenv("PROGRAM_RUN_TEST_REPLACED", "old", 1), 0);
  ProgramLaunch launch("/usr/bin/env");
  launch.environment = {"PROGRAM_RUN_TEST_REPLACED=new", "PROGRAM_RUN_TEST_ADDED=added"};
  launch.out = Stream::pipe();
  StartedProgram program = start_program(launch);
  std::string ours;
  std::istringstream lines(read_all(program.output()));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("PROGRAM_RUN_TEST_", 0) == 0) ours += line + "\n";
  }
  EXPECT_EQ(ours, "PROGRAM_RUN_TEST_KEPT=kept\nPROGRAM_RUN_TEST_REPLACED=new\nPROGRAM_RUN_TEST_ADDED=added\n");
  EXPECT_EQ(program.wait().status, 0);
  unsetenv("PROGRAM_RUN_TEST_KEPT");
  unsetenv("PROGRAM_RUN_TEST_REPLACED");
}

// An exit and a signal read apart, though the status of either is a number
// of the same range; a program still running reads as not ended, and one
// reaped stays as it ended.
TEST(ProgramRunTest, EndingsKeepExitAndSignalApart) {
  const struct {
    const char* script;
    int status;
    int signal;
  } cases[] = {{"exit 0", 0, 0}, {"exit 143", 143, 0}, {"kill -TERM $$", 128 + SIGTERM, SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    StartedProgram program = start_program(ProgramLaunch("/bin/sh", {"-c", c.script}));
    const Ending end = program.wait();
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.signal, c.signal);
  }

  StartedProgram sleeping = start_program(ProgramLaunch("/bin/sleep", {"30"}));
  EXPECT_EQ(sleeping.poll().status, -1);
  EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(50)).status, -1);
  sleeping.kill(SIGKILL);
  const Ending killed = sleeping.wait();
  EXPECT_EQ(killed.signal, SIGKILL);
  sleeping.kill(SIGTERM);  // reaped: its number may be another process's by now
  EXPECT_EQ(sleeping.wait().signal, SIGKILL);
  EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(1)).signal, SIGKILL);
}

// A start that cannot happen throws, naming the step that failed and why,
// rather than leave the test an exit status it would take for the program's.
TEST(ProgramRunTest, AStartThatCannotHappenIsTold) {
  TempDir dir;
  const struct {
    const char* what;
    std::string program;
    std::string directory;
    std::string input;
    bool prepared;
    std::string message;
  } cases[] = {
      {"no such program", dir / "absent", "", "", true, "cannot execute it: No such file or directory"},
      {"no such directory", "/bin/true", dir / "absent", "", true,
       "cannot enter its directory: No such file or directory"},
      {"no input file", "/bin/true", "", dir / "absent", true, "cannot open " + dir / "absent"},
      {"preparation refused", "/bin/true", "", "", false, "its preparation failed: Operation not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramLaunch launch(c.program);
    launch.directory = c.directory;
    if (!c.input.empty()) launch.in = Stream::file(c.input);
    const bool prepared = c.prepared;
    launch.prepare = [prepared] {
      errno = EPERM;
      return prepared;
    };
    try {
      start_program(launch);
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// On a terminal, all three streams are the terminal, which is the
// program's controlling one; a signal ignored by the prepare step stays
// ignored through exec.
TEST(ProgramRunTest, TerminalAndPreparedSignal) {
  ProgramLaunch launch("/bin/sh", {"-c",
                              "test -t 0 && test -t 1 && test -t 2 && echo on-terminal; "
                              "{ exec 3< /dev/tty; } 2> /dev/null && echo controlling; kill -TERM $$; echo survived"});
  launch.terminal = true;
  launch.prepare = [] { return signal(SIGTERM, SIG_IGN) != SIG_ERR; };
  StartedProgram program = start_program(launch);
  const std::string shown = read_all(program.terminal());
  EXPECT_EQ(shown, "on-terminal\r\ncontrolling\r\nsurvived\r\n");
  const Ending end = program.wait();
  EXPECT_EQ(end.status, 0) << end;
}

}  // namespace
