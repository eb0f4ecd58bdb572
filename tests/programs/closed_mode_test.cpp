// The exact mode run as a user runs it: the built program with --closed.

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

// The complete 2x2x2x2 relation, its lines in an order the default run
// could not use.
std::string box_base() {
  std::string base;
  for (int d : {1002, 1001}) {
    for (int u : {2, 1}) {
      for (int r : {101, 102}) {
        for (int t : {12, 11}) {
          base += std::to_string(u) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                  std::to_string(d) + "\n";
        }
      }
    }
  }
  return base + "1 11 101 1001\n";  // a repeated line counts once
}

const char kBox[] = "\nU = {1, 2, },  T = {11, 12, },  R = {101, 102, },  D = {1001, 1002, }";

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

TEST(ClosedModeTest, TheBoxIsOneConceptWhateverTheLineOrder) {
  TempDir dir;
  dir.write("base.txt", box_base());
  const ProgramRun two = run(dir, "--closed base.txt 2 2 2 2");
  EXPECT_EQ(two.status, 0) << two.out;
  EXPECT_EQ(two.result, kBox);
  EXPECT_NE(two.out.find("fermes extraits =  1 "), std::string::npos) << two.out;
  const ProgramRun one = run(dir, "--closed base.txt 1 1 1 1");
  EXPECT_EQ(one.result, kBox);
  const ProgramRun none = run(dir, "--closed base.txt 3 1 1 1");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.result, "");
}

TEST(ClosedModeTest, ErrorsAreThoseOfTheDefaultRun) {
  TempDir dir;
  dir.write("bad.txt", "1 2 3 4\n1 2 3 four\n");
  dir.write("quadri_concepts.txt", kBox);
  const ProgramRun bad = run(dir, "--closed bad.txt 1 1 1 1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("\nERROR : Ligne 2 de la base mal formee"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.result, kBox) << "the previous result stays";
  const ProgramRun threshold = run(dir, "--closed bad.txt 1 0 1 1");
  EXPECT_EQ(threshold.status, 1);
  EXPECT_NE(threshold.out.find("minsupp_t"), std::string::npos) << threshold.out;
}

// A base with many concepts: threads and shards must not change what is
// found, nor (for threads) the bytes.
TEST(ClosedModeTest, ThreadsGiveTheSameBytesAndShardsPartitionTheResult) {
  std::mt19937 rng(7);
  const RandomBaseShape shape{.lines = 400, .users = 12, .tags = 8, .resources = 6, .values = 4};
  TempDir dir;
  dir.write("base.txt", random_base(rng, shape));
  const ProgramRun one = run(dir, "--closed --threads 1 base.txt 1 1 1 1");
  ASSERT_EQ(one.status, 0) << one.out;
  const ProgramRun two = run(dir, "--closed --threads 2 base.txt 1 1 1 1");
  EXPECT_EQ(two.result, one.result);
  const std::vector<std::string> all = records_of(one.result);
  ASSERT_GT(all.size(), 20u);

  std::vector<std::string> united;
  for (int k = 1; k <= 3; ++k) {
    const ProgramRun part = run(dir, "--closed --shard " + std::to_string(k) + "/3 -o part" +
                                         std::to_string(k) + ".txt base.txt 1 1 1 1");
    ASSERT_EQ(part.status, 0) << part.out;
    const std::vector<std::string> records = records_of(read_file(dir.path() + "/part" + std::to_string(k) + ".txt"));
    united.insert(united.end(), records.begin(), records.end());
  }
  std::vector<std::string> expected = all;
  std::sort(expected.begin(), expected.end());
  std::sort(united.begin(), united.end());
  EXPECT_EQ(united, expected) << "each concept in exactly one shard";
}

// The box with one hole: found whole, with its absent tuple counted, when
// every dimension tolerates one; split into the boxes around the hole when
// none does; with shards and threads as in the exact mode.
TEST(ClosedModeTest, NoiseToleranceFindsTheBoxWithAHole) {
  TempDir dir;
  std::string base = box_base();
  base.erase(base.find("2 12 102 1002\n"), 14);
  dir.write("base.txt", base);
  const ProgramRun tolerant = run(dir, "--closed --noise 1 1 1 1 base.txt 2 2 2 2");
  EXPECT_EQ(tolerant.status, 0) << tolerant.out;
  EXPECT_EQ(tolerant.result, std::string(kBox) + ",  N = 1");
  EXPECT_NE(tolerant.out.find("fermes extraits =  1 "), std::string::npos) << tolerant.out;
  const ProgramRun threads = run(dir, "--closed --threads 2 --noise 1 1 1 1 base.txt 2 2 2 2");
  EXPECT_EQ(threads.result, tolerant.result);
  std::string parts;
  for (int k = 1; k <= 2; ++k) {
    const std::string name = "part" + std::to_string(k) + ".txt";
    const ProgramRun part =
        run(dir, "--closed --noise 1 1 1 1 --shard " + std::to_string(k) + "/2 -o " + name + " base.txt 2 2 2 2");
    ASSERT_EQ(part.status, 0) << part.out;
    parts += read_file(dir.path() + "/" + name);
  }
  EXPECT_EQ(parts, tolerant.result) << "the one concept in one shard";
  const ProgramRun exact = run(dir, "--closed base.txt 1 1 1 1");
  EXPECT_EQ(records_of(exact.result).size(), 4u) << exact.result;
  EXPECT_EQ(exact.result.find(",  N = "), std::string::npos) << "no absent tuple without noise";
}

}  // namespace
