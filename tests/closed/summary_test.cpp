// --summary's greedy choice against plain greedy kept here: every round
// recounts every concept's new tuples on the plain relation and takes the
// best, ties to the concept of smallest lists. On exact and noisy results
// of random bases, in the run's order and shuffled.

#include "closed/summary.h"
#include "brute_force.h"
#include "collecting_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using quadmine_closed::choose_summary;
using quadmine_closed::MiningOptions;
using quadmine_closed::Quadruple;
using quadmine_closed::StoredConcepts;
using quadmine_closed::Summary;

// One mined concept: its four lists, indexed 0 to 3 as users, tags, resources and values, and its
// count of absent tuples. The plain greedy reads only the lists and finds absent cells by asking
// the relation; the count is there to be handed to the store.
struct Candidate {
  Record sets;
  uint64_t absent = 0;
};

// Plain greedy: the chosen records and each one's new tuples.
std::pair<std::vector<Record>, std::vector<uint64_t>> plain_greedy(const std::vector<Quadruple>& base,
                                                                   const std::vector<Candidate>& candidates,
                                                                   size_t k) {
  const PlainRelation relation(base);
  std::set<std::array<int32_t, 4>> covered;
  std::vector<Record> chosen;
  std::vector<uint64_t> gains;
  // Lists the cells of a box that are facts of the base and not yet in `covered`. Cells that a
  // noisy box holds without a fact behind them add nothing to its gain.
  auto new_tuples = [&](const Record& box) {
    std::vector<std::array<int32_t, 4>> out;
    for (int32_t u : box[0])
      for (int32_t t : box[1])
        for (int32_t r : box[2])
          for (int32_t d : box[3])
            if (relation.has(u, t, r, d) && covered.count({u, t, r, d}) == 0) out.push_back({u, t, r, d});
    return out;
  };
  while (chosen.size() < k) {
    const Candidate* best = nullptr;
    size_t best_gain = 0;
    for (const Candidate& c : candidates) {
      const size_t gain = new_tuples(c.sets).size();
      // A zero gain never beats the initial best_gain of 0, so a concept that adds nothing is
      // never picked. Equal gains go to the lexicographically smaller lists, which makes the
      // choice independent of the order of the candidates.
      if (gain > best_gain || (gain == best_gain && best != nullptr && gain > 0 && c.sets < best->sets)) {
        best = &c;
        best_gain = gain;
      }
    }
    // No concept adds a tuple any more, so fewer than k may be returned.
    if (best == nullptr) break;
    // The list is built in full before the first insert, so growing `covered` here cannot change
    // what is being iterated.
    for (const auto& cell : new_tuples(best->sets)) covered.insert(cell);
    chosen.push_back(best->sets);
    gains.push_back(best_gain);
  }
  return {chosen, gains};
}

// Runs the miner and pairs each record with the absent count at the same index of the sink.
std::vector<Candidate> mined(const std::vector<Quadruple>& base, const MiningOptions& options) {
  CollectingSink sink;
  quadmine_closed::mine_closed_concepts(base, options, sink);
  std::vector<Candidate> out;
  for (size_t i = 0; i < sink.records.size(); ++i) out.push_back({sink.records[i], sink.absent[i]});
  return out;
}

// Stores the candidates in their order, so that an index in the summary's `chosen` is an index
// into `candidates`. This needs `stored` to be empty on entry, hence a new store for each call.
Summary summarize(const std::vector<Candidate>& candidates, size_t k, const std::vector<Quadruple>& base,
                  StoredConcepts& stored) {
  for (const Candidate& c : candidates) stored.take(c.sets[0], c.sets[1], c.sets[2], c.sets[3], c.absent);
  return choose_summary(stored, k, base);
}

TEST(SummaryTest, LazyGreedyChoosesWhatPlainGreedyChooses) {
  std::mt19937 rng(41);
  int compared = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::vector<Quadruple> base = random_base(rng, {4, 4, 3, 3}, 0.55);
    MiningOptions options;
    options.minimum = {1, 1, 1, 1};
    // Trials cycle through exact mining, a noise of 1 and a noise of 2 in every dimension.
    if (trial % 3 == 1) options.constraints.noise = {1, 1, 1, 1};
    if (trial % 3 == 2) options.constraints.noise = {2, 2, 2, 2};
    std::vector<Candidate> candidates = mined(base, options);
    if (candidates.empty()) continue;
    for (size_t k : {size_t{1}, size_t{3}, size_t{50}}) {
      // Computed once for both passes below: shuffling changes the indices but not which records
      // win.
      const auto [expected, gains] = plain_greedy(base, candidates, k);
      for (bool shuffled : {false, true}) {
        if (shuffled) std::shuffle(candidates.begin(), candidates.end(), rng);
        StoredConcepts stored;
        const Summary summary = summarize(candidates, k, base, stored);
        std::vector<Record> chosen;
        // Indices depend on the order of the candidates, so the records themselves are compared.
        for (size_t i : summary.chosen) chosen.push_back(candidates[i].sets);
        const std::string where = "trial " + std::to_string(trial) + ", k " + std::to_string(k);
        EXPECT_EQ(chosen, expected) << where;
        EXPECT_EQ(summary.gains, gains) << where;
        // Each gain counts only tuples no earlier choice covered, so the gains add up to the
        // covered total without double counting.
        uint64_t total = 0;
        for (uint64_t g : gains) total += g;
        EXPECT_EQ(summary.covered, total) << where;
        EXPECT_EQ(summary.tuples, PlainRelation(base).facts.size()) << where;
        ++compared;
      }
    }
  }
  // Trials without concepts are skipped, so this keeps the test from passing on too few
  // comparisons. A trial that runs adds 6 (three k, two orders), so at least 34 of the 60 must
  // run.
  EXPECT_GT(compared, 200);
}

// Fixed cases where the greedy choice is plain to see.
TEST(SummaryTest, FixedCases) {
  // Two disjoint boxes of 4 and 2 tuples, and a box of 3 overlapping the
  // first in 2: greedy takes 4, then 2 (the overlap leaves the other 1).
  std::vector<Quadruple> base;
  for (int32_t u : {1, 2})
    for (int32_t t : {10, 11}) base.push_back({u, t, 100, 1000});
  base.push_back({5, 12, 101, 1001});
  base.push_back({6, 12, 101, 1001});
  base.push_back({3, 10, 100, 1000});
  std::vector<Candidate> candidates = {
      {{{{1, 2}, {10, 11}, {100}, {1000}}}, 0},
      {{{{1, 2, 3}, {10}, {100}, {1000}}}, 0},
      {{{{5, 6}, {12}, {101}, {1001}}}, 0},
  };
  StoredConcepts stored;
  const Summary summary = summarize(candidates, 3, base, stored);
  // The first gains are 4, 3 and 2. Once box 0 is taken, box 1 has only user 3's tuple left, so
  // box 2 with 2 goes before it.
  EXPECT_EQ(summary.chosen, (std::vector<size_t>{0, 2, 1}));
  EXPECT_EQ(summary.gains, (std::vector<uint64_t>{4, 2, 1}));
  EXPECT_EQ(summary.covered, 7u);
  EXPECT_EQ(summary.tuples, 7u);

  // A noisy box covers its present tuples only: 3 of its 4.
  std::vector<Quadruple> holed = {{1, 10, 100, 1000}, {2, 10, 100, 1000}, {1, 11, 100, 1000}};
  StoredConcepts noisy;
  // User 2 with tag 11 is the absent cell. Five concepts are asked for, but the only one there is
  // gives 3.
  const Summary one = summarize({{{{{1, 2}, {10, 11}, {100}, {1000}}}, 1}}, 5, holed, noisy);
  EXPECT_EQ(one.gains, (std::vector<uint64_t>{3}));
  EXPECT_EQ(one.tuples, 3u);

  StoredConcepts none;
  EXPECT_TRUE(summarize({}, 4, holed, none).chosen.empty());

  // The percentages are cumulative: 4 of 7, then 6 of 7, then 7 of 7. Passing 4 as the number
  // asked, against 3 chosen, brings out the last line.
  EXPECT_EQ(quadmine_closed::format_summary(summary, 4),
            "Summary: 3 concepts chosen greedily cover 7 of 7 tuples (100.00%).\n"
            "  concept 1: 4 new tuples, 57.14% covered\n"
            "  concept 2: 2 new tuples, 85.71% covered\n"
            "  concept 3: 1 new tuples, 100.00% covered\n"
            "  (3 of the 4 asked: no other concept covers a new tuple)\n");
}

// The merge of a sharded summary: the summary of the parts' concepts put
// together, in any order, is the summary of the whole run.
TEST(SummaryTest, ThePartsTogetherGiveTheWholeRunsSummary) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<Quadruple> base = random_base(rng, {5, 4, 4, 3}, 0.5);
    MiningOptions options;
    options.minimum = {1, 1, 1, 1};
    if (trial % 2 == 1) options.constraints.noise = {1, 1, 1, 1};
    const std::vector<Candidate> whole = mined(base, options);
    std::vector<Candidate> parts;
    // Shards are numbered from 1 and joined last to first, so the parts need not come in the whole
    // run's order.
    for (int shard = 3; shard >= 1; --shard) {
      options.shard_index = shard;
      options.shard_count = 3;
      const std::vector<Candidate> part = mined(base, options);
      parts.insert(parts.end(), part.begin(), part.end());
    }
    // Together the shards must give as many concepts as the whole run; a lost or repeated one
    // would show here before the summaries are compared.
    ASSERT_EQ(parts.size(), whole.size());
    StoredConcepts one, joined;
    const Summary expected = summarize(whole, 6, base, one);
    const Summary merged = summarize(parts, 6, base, joined);
    std::vector<Record> a, b;
    // Each summary indexes its own list, so both are turned into records before comparing.
    for (size_t i : expected.chosen) a.push_back(whole[i].sets);
    for (size_t i : merged.chosen) b.push_back(parts[i].sets);
    EXPECT_EQ(a, b) << "trial " << trial;
    EXPECT_EQ(expected.gains, merged.gains) << "trial " << trial;
  }
}

}  // namespace
