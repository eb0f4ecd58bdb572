// The exact mode's limits, guidance and summaries run as a user runs them:
// --max-concepts and --time-limit (the partial mark, exit status 3),
// --explore, the hint of an empty run, --summary and its merge of shards.

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

ProgramRun run(const TempDir& dir, const std::string& args) { return run_miner(dir.path(), args); }

void write_many_concepts(TempDir& dir, unsigned seed, int lines) {
  std::mt19937 rng(seed);
  const RandomBaseShape shape{.lines = lines, .users = 12, .tags = 8, .resources = 6, .values = 4};
  dir.write("base.txt", random_base(rng, shape));
}

std::string joined(const std::vector<std::string>& records, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += records[i];
  return out;
}

TEST(ClosedGuidanceTest, MaxConceptsKeepsTheFirstRecordsAndMarksThemPartial) {
  TempDir dir;
  write_many_concepts(dir, 11, 400);
  const ProgramRun whole = run(dir, "--closed --threads 1 base.txt 1 1 1 1");
  ASSERT_EQ(whole.status, 0) << whole.out;
  const std::vector<std::string> all = result_records(whole.result);
  ASSERT_GT(all.size(), 30u);
  for (const std::string threads : {"1", "3"}) {
    const ProgramRun five = run(dir, "--closed --threads " + threads + " --max-concepts 5 base.txt 1 1 1 1");
    EXPECT_EQ(five.status, 3) << five.out;
    EXPECT_EQ(without_base_marks(five.result), joined(all, 5) + "\n# partial result: stopped by --max-concepts 5") << threads;
    EXPECT_NE(five.out.find("warning: the run stopped at --max-concepts 5"), std::string::npos) << five.out;
  }
  const std::string count = std::to_string(all.size());
  const ProgramRun exact = run(dir, "--closed --max-concepts " + count + " base.txt 1 1 1 1");
  EXPECT_EQ(exact.status, 0) << "a run of exactly N concepts is complete: " << exact.out;
  EXPECT_EQ(exact.result, whole.result);
}

TEST(ClosedGuidanceTest, ATimeLimitEndsTheRunWithWhatItFound) {
  TempDir dir;
  write_many_concepts(dir, 12, 400);
  const ProgramRun whole = run(dir, "--closed --threads 1 base.txt 1 1 1 1");
  ASSERT_EQ(whole.status, 0) << whole.out;
  for (const std::string options : {"--threads 1", "--threads 3", "--threads 2 --noise 1 1 1 1"}) {
    // A limit that passes while the base is read: nothing is found.
    const ProgramRun late = run(dir, "--closed " + options + " --time-limit 0.000001 base.txt 1 1 1 1");
    EXPECT_EQ(late.status, 3) << options << ": " << late.out;
    EXPECT_EQ(without_base_marks(late.result), "\n# partial result: stopped by --time-limit 0.000001") << options;
    EXPECT_NE(late.out.find("warning: the run stopped at --time-limit 0.000001"), std::string::npos) << late.out;
  }
  const ProgramRun ample = run(dir, "--closed --time-limit 600 base.txt 1 1 1 1");
  EXPECT_EQ(ample.status, 0) << ample.out;
  EXPECT_EQ(ample.result, whole.result);
}

TEST(ClosedGuidanceTest, BadValuesAreRefusedInEnglish) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  const struct {
    std::string args;
    std::string said;
  } cases[] = {
      {"--closed --max-concepts 0 base.txt 1 1 1 1", "--max-concepts"},
      {"--closed --time-limit 0 base.txt 1 1 1 1", "--time-limit"},
      {"--closed --time-limit soon base.txt 1 1 1 1", "--time-limit"},
      {"--closed --time-limit nan base.txt 1 1 1 1", "--time-limit"},
      {"--closed --summary 0 base.txt 1 1 1 1", "--summary"},
      {"--closed --candidates base.txt base.txt 1 1 1 1", "--candidates"},
      {"--closed --summary 2 --candidates base.txt --noise 1 1 1 1 base.txt 1 1 1 1", "--candidates"},
      {"--max-concepts 5 base.txt 1 1 1 1", "--max-concepts"},
      {"--summary 5 base.txt 1 1 1 1", "--summary"},
      {"--explore base.txt 1 1 1 1", "--explore"},
      {"--explore --noise 1 1 1 1 base.txt", "--explore"},
  };
  for (const auto& c : cases) {
    const ProgramRun refused = run(dir, c.args);
    EXPECT_EQ(refused.status, 1) << c.args << ": " << refused.out;
    EXPECT_NE(refused.out.find("ERROR"), std::string::npos) << c.args << ": " << refused.out;
    EXPECT_NE(refused.out.find(c.said), std::string::npos) << c.args << ": " << refused.out;
    EXPECT_EQ(refused.result, "<absent>") << c.args;
  }
}

// The 2x2x2x2 box and three users on one tuple beside it.
std::string box_and_line() {
  return box_lines() + "5 13 103 1003\n6 13 103 1003\n7 13 103 1003\n";
}

// One run on the box and the line, and what it must (and must not) write;
// an unset field is not checked.
struct GuidedRun {
  std::string args;
  std::optional<int> status = std::nullopt;
  std::optional<std::string> result = std::nullopt;
  std::optional<std::size_t> records = std::nullopt;
  std::vector<std::string> said = {};
  std::vector<std::string> unsaid = {};
};

// --explore counts and writes no result; an empty run names the largest sets
// and --explore, a run with concepts does not; --summary writes the greedy
// choice and its coverage, and says when fewer concepts than asked cover a
// new tuple. Each run in a directory of its own.
TEST(ClosedGuidanceTest, ExploreTheEmptyRunsHintAndTheSummary) {
  const GuidedRun runs[] = {
      {.args = "--explore base.txt",
       .status = 0,
       .result = "<absent>",
       .said = {"Largest sets of any concept: 3 users, 2 tags, 2 resources, 2 values.",
                "  1  1  1  1              2        3        2          2        2\n",
                "  3  1  1  1              1        3        1          1        1\n",
                "  3  2  1  1              0\n"}},
      {.args = "--closed base.txt 3 2 1 1",
       .status = 0,
       .result = "",
       .said = {"No concept reaches the minimum sizes 3 2 1 1. The largest sets a concept has: 3 "
                "users, 2 tags, 2 resources, 2 values",
                "quadmine --explore base.txt"}},
      {.args = "--closed base.txt 1 1 1 1", .unsaid = {"--explore"}},
      {.args = "--closed --summary 1 base.txt 1 1 1 1",
       .status = 0,
       .result = "\nU = {1, 2, },  T = {11, 12, },  R = {101, 102, },  D = {1001, 1002, }",
       .said = {"Summary: 1 concept chosen greedily cover 16 of 19 tuples (84.21%)."}},
      {.args = "--closed --summary 5 base.txt 1 1 1 1",
       .records = 2,
       .said = {"(2 of the 5 asked: no other concept covers a new tuple)"}},
  };
  for (const GuidedRun& c : runs) {
    TempDir dir;
    dir.write("base.txt", box_and_line());
    const ProgramRun ran = run(dir, c.args);
    if (c.status) {
      EXPECT_EQ(ran.status, *c.status) << c.args << ": " << ran.out;
    }
    if (c.result) {
      EXPECT_EQ(without_base_marks(ran.result), *c.result) << c.args;
    }
    if (c.records) {
      EXPECT_EQ(result_records(ran.result).size(), *c.records) << c.args;
    }
    for (const std::string& text : c.said)
      EXPECT_NE(ran.out.find(text), std::string::npos) << c.args << ": " << ran.out;
    for (const std::string& text : c.unsaid)
      EXPECT_EQ(ran.out.find(text), std::string::npos) << c.args << ": " << ran.out;
  }
}

// The hint of an empty run reads the base again: from a file, which the
// miner's relation is made from without keeping the records, and from a
// pipe, which cannot be read again and whose records are kept.
TEST(ClosedGuidanceTest, TheEmptyRunsHintReadsAFileOrAPipe) {
  TempDir dir;
  dir.write("base.txt", box_and_line());
  const std::string hint =
      "No concept reaches the minimum sizes 3 2 1 1. The largest sets a concept has: 3 users, 2 tags, 2 resources, "
      "2 values";
  for (const std::string launcher : {"exec ", "cat base.txt | exec "}) {
    const ProgramRun ran = run_miner(dir.path(), "--closed /dev/stdin 3 2 1 1" +
                                                     std::string(launcher == "exec " ? " < base.txt" : ""),
                                     launcher);
    EXPECT_EQ(ran.status, 0) << launcher << ": " << ran.out;
    EXPECT_EQ(without_base_marks(ran.result), "") << launcher;
    EXPECT_NE(ran.out.find(hint), std::string::npos) << launcher << ": " << ran.out;
  }
}

TEST(ClosedGuidanceTest, TheSummaryOfThePartsIsTheSummaryOfTheRun) {
  TempDir dir;
  write_many_concepts(dir, 13, 400);
  for (const std::string noise : {"", "--noise 1 1 1 1 "}) {
    const ProgramRun whole = run(dir, "--closed " + noise + "--summary 4 base.txt 1 1 1 1");
    ASSERT_EQ(whole.status, 0) << whole.out;
    ASSERT_EQ(result_records(whole.result).size(), 4u);
    std::string parts;
    for (int k = 1; k <= 3; ++k) {
      const ProgramRun part = run(dir, "--closed " + noise + "--shard " + std::to_string(k) + "/3 -o part.txt base.txt 1 1 1 1");
      ASSERT_EQ(part.status, 0) << part.out;
      parts = read_file(dir / "part.txt") + parts;
    }
    dir.write("parts.txt", parts);
    const ProgramRun merged = run(dir, "--closed --summary 4 --candidates parts.txt base.txt 1 1 1 1");
    EXPECT_EQ(merged.status, 0) << merged.out;
    EXPECT_EQ(merged.result, whole.result) << noise;
    const ProgramRun other = run(dir, "--closed --summary 4 --candidates parts.txt base.txt 9 1 1 1");
    EXPECT_EQ(other.status, 1) << other.out;
    EXPECT_NE(other.out.find("below the minimum sizes"), std::string::npos) << other.out;
  }
}

}  // namespace
