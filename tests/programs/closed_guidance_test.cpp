// The exact mode's limits, guidance and summaries run as a user runs them:
// --max-concepts and --time-limit (the partial mark, exit status 3),
// --explore, the hint of an empty run, --summary and its merge of shards.

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

ProgramRun run(const TempDir& dir, const std::string& args) { return run_miner(dir.path(), args); }

std::vector<std::string> records_of(const std::string& result) {
  std::vector<std::string> records;
  for (std::size_t at = result.find('\n'); at != std::string::npos;) {
    const std::size_t next = result.find('\n', at + 1);
    records.push_back(result.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return records;
}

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
  const std::vector<std::string> all = records_of(whole.result);
  ASSERT_GT(all.size(), 30u);
  for (const std::string threads : {"1", "3"}) {
    const ProgramRun five = run(dir, "--closed --threads " + threads + " --max-concepts 5 base.txt 1 1 1 1");
    EXPECT_EQ(five.status, 3) << five.out;
    EXPECT_EQ(five.result, joined(all, 5) + "\n# partial result: stopped by --max-concepts 5") << threads;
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
    EXPECT_EQ(late.result, "\n# partial result: stopped by --time-limit 0.000001") << options;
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
  std::string base;
  for (int u : {1, 2})
    for (int t : {11, 12})
      for (int r : {101, 102})
        for (int d : {1001, 1002})
          base += std::to_string(u) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(d) + "\n";
  return base + "5 13 103 1003\n6 13 103 1003\n7 13 103 1003\n";
}

TEST(ClosedGuidanceTest, ExploreCountsAndWritesNoResult) {
  TempDir dir;
  dir.write("base.txt", box_and_line());
  const ProgramRun explored = run(dir, "--explore base.txt");
  EXPECT_EQ(explored.status, 0) << explored.out;
  EXPECT_EQ(explored.result, "<absent>");
  EXPECT_NE(explored.out.find("Largest sets of any concept: 3 users, 2 tags, 2 resources, 2 values."),
            std::string::npos)
      << explored.out;
  EXPECT_NE(explored.out.find("  1  1  1  1              2        3        2          2        2\n"),
            std::string::npos)
      << explored.out;
  EXPECT_NE(explored.out.find("  3  1  1  1              1        3        1          1        1\n"),
            std::string::npos)
      << explored.out;
  EXPECT_NE(explored.out.find("  3  2  1  1              0\n"), std::string::npos) << explored.out;
}

TEST(ClosedGuidanceTest, AnEmptyRunNamesTheLargestSetsAndExplore) {
  TempDir dir;
  dir.write("base.txt", box_and_line());
  const ProgramRun none = run(dir, "--closed base.txt 3 2 1 1");
  EXPECT_EQ(none.status, 0) << none.out;
  EXPECT_EQ(none.result, "");
  EXPECT_NE(none.out.find("No concept reaches the minimum sizes 3 2 1 1. The largest sets a concept has: 3 "
                          "users, 2 tags, 2 resources, 2 values"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("quadmine --explore base.txt"), std::string::npos) << none.out;
  const ProgramRun some = run(dir, "--closed base.txt 1 1 1 1");
  EXPECT_EQ(some.out.find("--explore"), std::string::npos) << some.out;
}

TEST(ClosedGuidanceTest, SummaryWritesTheGreedyChoiceAndItsCoverage) {
  TempDir dir;
  dir.write("base.txt", box_and_line());
  const ProgramRun one = run(dir, "--closed --summary 1 base.txt 1 1 1 1");
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(one.result, "\nU = {1, 2, },  T = {11, 12, },  R = {101, 102, },  D = {1001, 1002, }");
  EXPECT_NE(one.out.find("Summary: 1 concept chosen greedily cover 16 of 19 tuples (84.21%)."), std::string::npos)
      << one.out;
  const ProgramRun five = run(dir, "--closed --summary 5 base.txt 1 1 1 1");
  EXPECT_EQ(records_of(five.result).size(), 2u);
  EXPECT_NE(five.out.find("(2 of the 5 asked: no other concept covers a new tuple)"), std::string::npos) << five.out;
}

TEST(ClosedGuidanceTest, TheSummaryOfThePartsIsTheSummaryOfTheRun) {
  TempDir dir;
  write_many_concepts(dir, 13, 400);
  for (const std::string noise : {"", "--noise 1 1 1 1 "}) {
    const ProgramRun whole = run(dir, "--closed " + noise + "--summary 4 base.txt 1 1 1 1");
    ASSERT_EQ(whole.status, 0) << whole.out;
    ASSERT_EQ(records_of(whole.result).size(), 4u);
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
