// The exact mode run as a user runs it: the built program with --closed.

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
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

TEST(ClosedModeTest, TheBoxIsOneConceptWhateverTheLineOrder) {
  TempDir dir;
  dir.write("base.txt", box_base());
  const ProgramRun two = run(dir, "--closed base.txt 2 2 2 2");
  EXPECT_EQ(two.status, 0) << two.out;
  // The result names its base first (common/result_format.h).
  EXPECT_EQ(two.result, base_mark_of(box_base()) + kBox);
  EXPECT_NE(two.out.find("Closed concepts found: 1\n"), std::string::npos) << two.out;
  const ProgramRun one = run(dir, "--closed base.txt 1 1 1 1");
  EXPECT_EQ(one.result, base_mark_of(box_base()) + kBox);
  const ProgramRun none = run(dir, "--closed base.txt 3 1 1 1");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.result, base_mark_of(box_base()));
}

// A malformed base is reported as the default run reports it (one base
// reader); a threshold, in English, by its name and what is wrong.
TEST(ClosedModeTest, ErrorsNameTheirCause) {
  TempDir dir;
  dir.write("bad.txt", "1 2 3 4\n1 2 3 four\n");
  dir.write("quadri_concepts.txt", kBox);
  const ProgramRun bad = run(dir, "--closed bad.txt 1 1 1 1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("\nERROR: line 2 of the base is malformed (four integers expected): \"1 2 3 four\"\n"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.result, kBox) << "the previous result stays";
  const ProgramRun threshold = run(dir, "--closed bad.txt 1 0 1 1");
  EXPECT_EQ(threshold.status, 1);
  EXPECT_EQ(threshold.out.rfind("\nERROR: MINSUPP_T \"0\" is below 1 (from 1 to 2147483647)\n", 0), 0u)
      << threshold.out;
  EXPECT_EQ(threshold.result, kBox);
}

// Writes base.txt into `dir`: `lines` random lines over a few elements per
// dimension, which hold many concepts at 1 1 1 1.
void write_many_concepts(TempDir& dir, unsigned seed, int lines) {
  std::mt19937 rng(seed);
  const RandomBaseShape shape{.lines = lines, .users = 12, .tags = 8, .resources = 6, .values = 4};
  dir.write("base.txt", random_base(rng, shape));
}

// A base with many concepts: threads and shards must not change what is
// found, nor (for threads) the bytes, in the result file, on standard
// output or stopped by a limit (with several threads the records come
// formatted by the threads that found them).
TEST(ClosedModeTest, ThreadsGiveTheSameBytesAndShardsPartitionTheResult) {
  TempDir dir;
  write_many_concepts(dir, 7, 400);
  const ProgramRun one = run(dir, "--closed --threads 1 base.txt 1 1 1 1");
  ASSERT_EQ(one.status, 0) << one.out;
  const ProgramRun limited = run(dir, "--closed --threads 1 --max-concepts 7 base.txt 1 1 1 1");
  EXPECT_EQ(limited.status, 3) << limited.out;
  for (const char* threads : {"2", "4"}) {
    SCOPED_TRACE(threads);
    const std::string option = std::string("--closed --threads ") + threads;
    EXPECT_EQ(run(dir, option + " base.txt 1 1 1 1").result, one.result);
    // The messages go to standard error, here left out of the capture.
    EXPECT_EQ(run(dir, option + " -o - base.txt 1 1 1 1 2>/dev/null").out, one.result);
    const ProgramRun stopped = run(dir, option + " --max-concepts 7 base.txt 1 1 1 1");
    EXPECT_EQ(stopped.status, 3) << stopped.out;
    EXPECT_EQ(stopped.result, limited.result);
  }
  const std::vector<std::string> all = result_records(one.result);
  ASSERT_GT(all.size(), 20u);

  // The whole run's base mark, its first line after the empty one.
  const std::string mark = one.result.substr(0, one.result.find('\n', 1));
  ASSERT_EQ(mark.rfind("\n# base: ", 0), 0u) << one.result.substr(0, 80);
  std::vector<std::string> united;
  std::string concatenated;
  for (int k = 1; k <= 3; ++k) {
    const ProgramRun part = run(dir, "--closed --shard " + std::to_string(k) + "/3 -o part" +
                                         std::to_string(k) + ".txt base.txt 1 1 1 1");
    ASSERT_EQ(part.status, 0) << part.out;
    const std::string file = read_file(dir.path() + "/part" + std::to_string(k) + ".txt");
    EXPECT_EQ(file.substr(0, mark.size() + 1), mark + (file.size() > mark.size() ? "\n" : ""))
        << "each part names the whole run's base first";
    const std::vector<std::string> records = result_records(file);
    united.insert(united.end(), records.begin(), records.end());
    concatenated += file;
  }
  EXPECT_EQ(without_base_marks(concatenated), without_base_marks(one.result))
      << "the parts, concatenated, are the whole run's bytes but for their base marks";
  std::vector<std::string> expected = all;
  std::sort(expected.begin(), expected.end());
  std::sort(united.begin(), united.end());
  EXPECT_EQ(united, expected) << "each concept in exactly one shard";
}

// The product of a record's four set sizes (each member ends with a comma).
uint64_t area_of(const std::string& record) {
  uint64_t area = 1;
  for (std::size_t open = record.find('{'); open != std::string::npos; open = record.find('{', open + 1)) {
    const std::size_t close = record.find('}', open);
    area *= static_cast<uint64_t>(std::count(record.begin() + static_cast<std::ptrdiff_t>(open),
                                             record.begin() + static_cast<std::ptrdiff_t>(close), ','));
  }
  return area;
}

// The box of kBox (area 16) and two concepts of area 3 around it.
TEST(ClosedModeTest, SizeAndAreaBoundsAndTopChooseTheRecords) {
  TempDir dir;
  dir.write("base.txt", box_base() + "3 11 101 1001\n4 11 103 1003\n4 12 103 1003\n4 13 103 1003\n");
  const ProgramRun all = run(dir, "--closed base.txt 1 1 1 1");
  ASSERT_EQ(all.status, 0) << all.out;
  const std::vector<std::string> records = result_records(all.result);
  ASSERT_EQ(records.size(), 3u) << all.result;
  const char kUsers[] = "\nU = {1, 2, 3, },  T = {11, },  R = {101, },  D = {1001, }";
  const char kTags[] = "\nU = {4, },  T = {11, 12, 13, },  R = {103, },  D = {1003, }";
  ASSERT_NE(std::find(records.begin(), records.end(), kUsers), records.end()) << all.result;
  ASSERT_NE(std::find(records.begin(), records.end(), kTags), records.end()) << all.result;
  // The two of area 3, in the run's order: --top 2 keeps the earlier.
  const bool users_first = all.result.find(kUsers) < all.result.find(kTags);
  const std::string earlier = users_first ? kUsers : kTags;
  std::string box_and_earlier;
  for (const std::string& r : records) {
    if (r == kBox || r == earlier) box_and_earlier += r;
  }
  const struct {
    const char* options;
    std::string expected;
    const char* count;
  } cases[] = {
      {"--min-area 4", kBox, "1"},
      {"--min-area 17", "", "0"},
      {"--max-sizes 3 1 1 1", kUsers, "1"},
      {"--max-sizes 1 3 1 1 --min-area 3", kTags, "1"},
      {"--max-sizes 2 2 2 2", kBox, "1"},
      {"--top 1", kBox, "1"},
      {"--top 1 --max-sizes 3 3 1 1", earlier, "1"},
      {"--top 2 --threads 2", box_and_earlier, "2"},
      {"--top 9", without_base_marks(all.result), "3"},
  };
  for (const auto& c : cases) {
    const ProgramRun bounded = run(dir, std::string("--closed ") + c.options + " base.txt 1 1 1 1");
    EXPECT_EQ(bounded.status, 0) << c.options << bounded.out;
    EXPECT_EQ(without_base_marks(bounded.result), c.expected) << c.options;
    EXPECT_NE(bounded.out.find(std::string("Closed concepts found: ") + c.count + "\n"), std::string::npos)
        << c.options << bounded.out;
  }
}

// --top on a base of many concepts: the K largest areas, in the order of
// the full run, the same bytes on any number of threads; in shards, each
// part's own K best, which hold the whole run's.
TEST(ClosedModeTest, TopKeepsTheLargestInTheRunsOrder) {
  TempDir dir;
  write_many_concepts(dir, 11, 500);
  const ProgramRun all = run(dir, "--closed base.txt 1 1 1 1");
  ASSERT_EQ(all.status, 0) << all.out;
  const std::vector<std::string> every = result_records(all.result);
  ASSERT_GT(every.size(), 30u);
  const std::size_t keep = 10;
  std::vector<uint64_t> areas;
  for (const std::string& r : every) areas.push_back(area_of(r));
  std::sort(areas.begin(), areas.end(), std::greater<>());
  const uint64_t tenth = areas[keep - 1];

  const ProgramRun top = run(dir, "--closed --threads 1 --top 10 base.txt 1 1 1 1");
  ASSERT_EQ(top.status, 0) << top.out;
  const std::vector<std::string> kept = result_records(top.result);
  ASSERT_EQ(kept.size(), keep);
  // A subsequence of the full run: everything above the tenth area, and the
  // earliest of those at it.
  std::size_t ties_left = keep - static_cast<std::size_t>(std::count_if(areas.begin(), areas.end(),
                                                                         [&](uint64_t a) { return a > tenth; }));
  std::vector<std::string> expected;
  for (const std::string& r : every) {
    if (area_of(r) > tenth || (area_of(r) == tenth && ties_left > 0 && ties_left--)) expected.push_back(r);
  }
  EXPECT_EQ(kept, expected);
  const ProgramRun two = run(dir, "--closed --threads 2 --top 10 base.txt 1 1 1 1");
  EXPECT_EQ(two.result, top.result);

  std::vector<std::string> united;
  for (int k = 1; k <= 3; ++k) {
    const std::string part = "part" + std::to_string(k) + ".txt";
    const ProgramRun run_part = run(dir, "--closed --top 10 --shard " + std::to_string(k) + "/3 -o " + part +
                                             " base.txt 1 1 1 1");
    ASSERT_EQ(run_part.status, 0) << run_part.out;
    const std::vector<std::string> records = result_records(read_file(dir.path() + "/" + part));
    EXPECT_LE(records.size(), keep);
    united.insert(united.end(), records.begin(), records.end());
  }
  for (const std::string& r : kept) EXPECT_NE(std::find(united.begin(), united.end(), r), united.end()) << r;
  // The parts come in the whole run's order: the K largest of their
  // concatenation, ties to the earlier, are the whole run's.
  std::vector<uint64_t> united_areas;
  for (const std::string& r : united) united_areas.push_back(area_of(r));
  std::vector<std::size_t> rank(united.size());
  for (std::size_t i = 0; i < rank.size(); ++i) rank[i] = i;
  std::stable_sort(rank.begin(), rank.end(), [&](std::size_t x, std::size_t y) { return united_areas[x] > united_areas[y]; });
  rank.resize(std::min(keep, rank.size()));
  std::sort(rank.begin(), rank.end());
  std::vector<std::string> top_of_parts;
  for (std::size_t i : rank) top_of_parts.push_back(united[i]);
  EXPECT_EQ(top_of_parts, kept);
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
  EXPECT_EQ(without_base_marks(tolerant.result), std::string(kBox) + ",  N = 1");
  EXPECT_NE(tolerant.out.find("Closed concepts found: 1\n"), std::string::npos) << tolerant.out;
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
  EXPECT_EQ(without_base_marks(parts), without_base_marks(tolerant.result)) << "the one concept in one shard";
  // --top takes the largest of the tolerant search's concepts too.
  const ProgramRun top = run(dir, "--closed --noise 1 1 1 1 --top 1 base.txt 1 1 1 1");
  EXPECT_EQ(without_base_marks(top.result), std::string(kBox) + ",  N = 1");
  EXPECT_NE(top.out.find("Closed concepts found: 1\n"), std::string::npos) << top.out;
  const ProgramRun exact = run(dir, "--closed base.txt 1 1 1 1");
  EXPECT_EQ(result_records(exact.result).size(), 4u) << exact.result;
  EXPECT_EQ(exact.result.find(",  N = "), std::string::npos) << "no absent tuple without noise";
}

}  // namespace
