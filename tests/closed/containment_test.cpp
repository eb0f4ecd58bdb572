// Every record of the default run is a box of the relation that reaches the
// thresholds, so the exact mode, which gives every maximal such box, must
// hold a record that contains it.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "closed/closed_miner.h"
#include "collecting_sink.h"
#include "run_common/base_reader.h"
#include "base_from_text.h"
#include "pipeline/driver.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {

// Draws random bases and thresholds from a fixed seed and mines each base both ways, then looks
// for an exact record around each default one. exact_run turns the parsed facts into quadruples
// and collects the records in a sink, and contains compares one set at a time. The check runs one
// way: an exact record with no default record inside it passes.
std::vector<Record> exact_run(const std::string& base, std::array<int32_t, 4> thresholds) {
  std::vector<quadmine_closed::Quadruple> quads;
  for (const auto& f : transactions_of(base)) quads.push_back({f[0], f[1], f[2], f[3]});
  quadmine_closed::MiningOptions options;
  options.minimum = {thresholds[0], thresholds[1], thresholds[2], thresholds[3]};
  CollectingSink sink;
  quadmine_closed::mine_closed_concepts(quads, options, sink);
  return sink.records;
}

// Sorts its own copy of `small`, but `sorted_big` must already be ascending, as std::includes
// requires. {3, 1} becomes {1, 3} and lies in {1, 2, 3}.
bool contains(const std::vector<int32_t>& sorted_big, IdSet small) {
  std::sort(small.begin(), small.end());
  return std::includes(sorted_big.begin(), sorted_big.end(), small.begin(), small.end());
}

TEST(ContainmentTest, EveryDefaultRecordLiesInsideAnExactOne) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 150; ++round) {
    const RandomBaseShape shape = random_shape(rng);
    const std::array<int32_t, 4> thresholds = random_thresholds(rng);
    const std::string base = random_base(rng, shape);
    const std::vector<Record> exact = exact_run(base, thresholds);
    for (const TriConcept& c : mine_base_text(base, thresholds)) {
      // One exact record must hold all four sets; finding them spread over several records proves
      // nothing.
      const bool inside = std::any_of(exact.begin(), exact.end(), [&](const Record& e) {
        return contains(e[0], c.U) && contains(e[1], c.T) && contains(e[2], c.R) && contains(e[3], c.D);
      });
      EXPECT_TRUE(inside) << "round " << round << ": " << describe(c) << "\n" << base;
    }
  }
}

}  // namespace
