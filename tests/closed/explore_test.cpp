// --explore's grid against the brute-force enumerator: every count and
// largest set where a cell is complete, lower bounds where it stopped,
// and largest_sizes against the largest sets of every concept.

#include "closed/explore.h"
#include "brute_force.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using quadmine_closed::explore;
using quadmine_closed::ExploreOptions;
using quadmine_closed::Exploration;
using quadmine_closed::Quadruple;
using quadmine_closed::StopCause;

// Takes the maximum of each dimension on its own, so the four sizes may come from different
// records: 2x2x1x1 and 3x1x1x1 give 3, 2, 1, 1. No records give four zeros.
std::array<uint64_t, 4> largest_of(const std::vector<Record>& records) {
  std::array<uint64_t, 4> largest{};
  for (const Record& r : records)
    for (size_t k = 0; k < 4; ++k) largest[k] = std::max<uint64_t>(largest[k], r[k].size());
  return largest;
}

TEST(ExploreTest, CountsMatchBruteForce) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 25; ++trial) {
    const std::vector<Quadruple> base = random_base(rng, {4, 4, 3, 3}, 0.6);
    // With every minimum at 1 the brute force yields the concepts whose largest sets largest_sizes
    // must find without being given a minimum.
    const std::vector<Record> all = brute_force(base, {1, 1, 1, 1});
    EXPECT_EQ(quadmine_closed::largest_sizes(base), largest_of(all)) << "trial " << trial;
    for (uint64_t cap : {uint64_t{3}, uint64_t{1000}}) {
      ExploreOptions options;
      options.most = {2, 3, 2, 2};
      options.cap = cap;
      options.threads = trial % 2 == 0 ? 1 : 3;
      const Exploration found = explore(base, options);
      // One cell for each choice of minimum sizes from 1 up to `most`: 2 * 3 * 2 * 2 = 24.
      ASSERT_EQ(found.cells.size(), 24u);
      for (const auto& cell : found.cells) {
        const auto& m = cell.minimum;
        const std::vector<Record> expected = brute_force(base, {m[0], m[1], m[2], m[3]});
        const std::string where = "trial " + std::to_string(trial) + ", cap " + std::to_string(cap) + ", cell " +
                                  std::to_string(m[0]) + std::to_string(m[1]) + std::to_string(m[2]) +
                                  std::to_string(m[3]);
        if (cell.stopped == StopCause::kNone) {
          // A complete cell must be exact even where nothing qualifies: the count is then 0 and
          // largest_of gives zeros.
          EXPECT_EQ(cell.concepts, expected.size()) << where;
          EXPECT_EQ(cell.largest, largest_of(expected)) << where;
        } else {
          EXPECT_EQ(cell.stopped, StopCause::kMaxConcepts) << where;
          EXPECT_GE(cell.concepts, cap) << where;
          // Strictly more than the cap: at cap 3, a cell with exactly 3 concepts must come back
          // complete, and one with 4 may stop with a count of 3 or 4.
          EXPECT_GT(expected.size(), cap) << where;
          EXPECT_LE(cell.concepts, expected.size()) << where << ": a lower bound";
        }
      }
    }
  }
}

TEST(ExploreTest, TheTableMarksLowerBounds) {
  // Two disjoint boxes: 2x2x1x1 and 3x1x1x1.
  std::vector<Quadruple> base;
  // The boxes share no value in any dimension, so no concept spans both and each box is one
  // concept.
  for (int32_t u : {1, 2})
    for (int32_t t : {10, 11}) base.push_back({u, t, 100, 1000});
  for (int32_t u : {5, 6, 7}) base.push_back({u, 12, 101, 1001});
  ExploreOptions options;
  // Two cells, for at least 1 and at least 2 users. Both boxes have 2 users or more, so each cell
  // holds 2 concepts and passes the cap of 1.
  options.most = {2, 1, 1, 1};
  options.cap = 1;
  const Exploration found = explore(base, options);
  const std::string table = quadmine_closed::format_exploration(found);
  // The largest sets stay exact although the cells stopped: 3 users come from the second box, 2
  // tags from the first.
  EXPECT_NE(table.find("Largest sets of any concept: 3 users, 2 tags, 1 resources, 1 values."), std::string::npos)
      << table;
  EXPECT_NE(table.find("  1  1  1  1           >= 1    (stopped at the cap)"), std::string::npos) << table;
  EXPECT_NE(table.find("\">= N\""), std::string::npos) << table;
  options.cap = 10;
  const std::string exact = quadmine_closed::format_exploration(explore(base, options));
  EXPECT_NE(exact.find("  1  1  1  1              2        3        2          1        1"), std::string::npos) << exact;
  EXPECT_NE(exact.find("  2  1  1  1              2        3        2          1        1"), std::string::npos) << exact;
  // With no cell stopped, the note explaining the mark must go too, not just the marks in the
  // rows.
  EXPECT_EQ(exact.find(">="), std::string::npos) << exact;
  // Four users exceed the largest set of 3, so no concept can qualify. The sizes come from the
  // capped run.
  EXPECT_EQ(quadmine_closed::empty_result_hint({4, 2, 1, 1}, found.largest, "b.txt"),
            "No concept reaches the minimum sizes 4 2 1 1. The largest sets a concept has: 3 users, 2 tags, "
            "1 resources, 1 values (each alone, the other sizes at 1); quadmine --explore b.txt counts the "
            "concepts of small minimum sizes.\n");
  EXPECT_EQ(quadmine_closed::grouped(1234567), "1,234,567");
  EXPECT_EQ(quadmine_closed::grouped(999), "999");
}

}  // namespace
