// The three programs on inputs without end or with lines past their limit:
// /dev/zero is one endless line. Each stops with one message naming the
// file and the line, in bounded memory: the runs are made under an
// address-space limit far below what reading on would take.

#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// A limit of the address space (ulimit -v, in KiB) that a run stopped near
// the default 64 MiB line limit stays far below.
constexpr const char* kMemoryLimit = "ulimit -v 600000; ";

ProgramRun run_bounded(const TempDir& dir, const std::string& program, const std::string& args) {
  // Standard input is /dev/null unless `args` redirect it.
  return run_command(dir.path(), kMemoryLimit + std::string("exec ") + shell_quoted(program) + " < /dev/null " + args);
}

TEST(EndlessInputTest, EachProgramStopsAtTheLineLimitWithOneMessage) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  const std::string past = ":1: line longer than 67108864 bytes (--max-line-length raises the limit)\n";
  const struct {
    std::string program;
    std::string args;
    std::string message;  // the whole of standard error
  } cases[] = {
      {QUADMINE_PREPARE_BINARY, "-o out /dev/zero", "quadmine-prepare: /dev/zero" + past},
      {QUADMINE_PREPARE_BINARY, "--csv -o out /dev/zero", "quadmine-prepare: /dev/zero" + past},
      {QUADMINE_PREPARE_BINARY, "--skip-bad --time day -o out - < /dev/zero", "quadmine-prepare: standard input" + past},
      {QUADMINE_LABEL_BINARY, "/dev/zero", "quadmine-label: /dev/zero" + past},
      {QUADMINE_LABEL_BINARY, "--users /dev/zero result.txt", "quadmine-label: /dev/zero" + past},
      {QUADMINE_LABEL_BINARY, "--sort area - < /dev/zero", "quadmine-label: standard input" + past},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("result.txt", "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }");
    const ProgramRun run = run_bounded(dir, c.program, c.args);
    EXPECT_EQ(run.status, 1) << c.args << "\n" << run.err;
    EXPECT_EQ(run.err, c.message) << c.args;
  }
}

// quadmine's own base reader decides a line byte by byte without keeping
// it: /dev/zero is a malformed first line, in either mode.
TEST(EndlessInputTest, QuadmineRefusesAnEndlessBaseAtOnce) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  const struct {
    const char* mode;
    const char* message;
  } cases[] = {
      {"", "\nERROR : Ligne 1 de la base mal formee (quatre entiers attendus) : \"????"},
      {"--closed ", "\nERROR: line 1 of the base is malformed (four integers expected): \"????"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const ProgramRun run = run_bounded(dir, QUADMINE_BINARY, std::string(c.mode) + "/dev/zero 1 1 1 1");
    EXPECT_EQ(run.status, 1) << c.mode;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << c.mode << run.out;
  }
}

// --max-line-length sets the limit both ways: a shorter limit refuses what
// the default reads, a longer one reads what the default refuses.
TEST(EndlessInputTest, TheLimitIsAnOption) {
  TempDir dir;
  const std::string label(100, 'a');
  dir.write("in.tsv", label + "\tt\tr\tv\nb\tt\tr\tv\n");
  ProgramRun run = run_command(dir.path(), shell_quoted(QUADMINE_PREPARE_BINARY) + " --max-line-length 100 -o out in.tsv");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-prepare: in.tsv:1: line longer than 100 bytes (--max-line-length raises the limit)\n");
  run = run_command(dir.path(), shell_quoted(QUADMINE_PREPARE_BINARY) + " --max-line-length 106 -o out in.tsv");
  ASSERT_EQ(run.status, 0) << run.err;

  dir.write("result.txt", "\nU = {1, 2, },  T = {1, },  R = {1, },  D = {1, }");
  run = run_command(dir.path(), shell_quoted(QUADMINE_LABEL_BINARY) + " --max-line-length 40 result.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-label: result.txt:2: line longer than 40 bytes (--max-line-length raises the limit)\n");
  run = run_command(dir.path(), shell_quoted(QUADMINE_LABEL_BINARY) + " --dicts out --max-line-length 100 result.txt");
  EXPECT_EQ(run.status, 1);
  // Line 1 of a dictionary is the set's identity; the long label is line 2.
  EXPECT_EQ(run.err, "quadmine-label: out/users.dict:2: line longer than 100 bytes (--max-line-length raises the limit)\n");
  run = run_command(dir.path(), shell_quoted(QUADMINE_LABEL_BINARY) + " --dicts out --max-line-length 200 result.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(label), std::string::npos) << run.out;
  run = run_command(dir.path(), shell_quoted(QUADMINE_LABEL_BINARY) + " --max-line-length 0 result.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("--max-line-length wants a whole number from 1 up, not '0'"), std::string::npos) << run.err;
}

}  // namespace
