// The miner's indexed phases against the literal reference, phase by phase,
// on a few hundred random bases, sorted and shuffled, with large blocks and
// at 10^4 lines: every concept list, every message and the written result
// must be identical, on one thread and on two.

#include <gtest/gtest.h>

#include "pipeline/driver.h"
#include "pipeline/internals/phase_settings.h"
#include "reference_phases.h"
#include "pipeline/result_output.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {

using Stage = void (*Pipeline::*)();

struct Outcome {
  std::vector<TriConcept> list;
  std::vector<TriConcept> written;
  std::string printed;
};

// Runs one stage of `pipeline` on `input` (and returns the global state it
// leaves), from the same store for both implementations.
Outcome run_stage(const Pipeline& pipeline, Stage stage, const std::vector<TriConcept>& input) {
  ens_tc = input;
  ens_tc2.clear();
  Outcome out;
  out.printed = capture_stdout([&] { (pipeline.*stage)(); });
  out.list = ens_tc;
  out.written = ens_tc2;
  return out;
}

std::string written_bytes(const std::vector<TriConcept>& written) {
  std::string bytes;
  for (const TriConcept& c : written) bytes += format_record(c);
  return bytes;
}

// Compares both implementations stage after stage; each stage starts from
// the reference's result of the stage before. Returns false at the first
// difference, after reporting it.
bool same_results(const std::string& base, std::array<int32_t, 4> thresholds,
                  const std::string& label) {
  load_base_text(base, thresholds);
  std::vector<TriConcept> state = ens_tc;
  const Pipeline fast = fast_pipeline();
  const Pipeline literal = reference::literal_pipeline();
  const struct {
    const char* name;
    Stage stage;
  } stages[] = {{"tags", &Pipeline::tag_phase},
                {"resources", &Pipeline::resource_phase},
                {"values", &Pipeline::fourth_phase},
                {"selection", &Pipeline::selection}};
  for (const auto& s : stages) {
    const Outcome expected = run_stage(literal, s.stage, state);
    for (int threads : {1, 2}) {
    set_phase_threads(threads);
    const Outcome actual = run_stage(fast, s.stage, state);
    const bool same = expected.list == actual.list && expected.printed == actual.printed &&
                      written_bytes(expected.written) == written_bytes(actual.written);
    EXPECT_TRUE(same) << label << ", stage " << s.name << ", " << threads << " thread(s), thresholds " << thresholds[0] << " "
                      << thresholds[1] << " " << thresholds[2] << " " << thresholds[3]
                      << "\nbase:\n" << base << "\ninput:\n" << describe(state)
                      << "expected:\n" << describe(expected.list) << "actual:\n"
                      << describe(actual.list) << "expected written:\n"
                      << describe(expected.written) << "actual written:\n"
                      << describe(actual.written);
    if (!same) return false;
    }
    state = expected.list;
  }
  reset_store();
  return true;
}

TEST(DifferentialTest, RandomBasesGiveIdenticalResults) {
  constexpr int kBases = 400;
  for (int seed = 0; seed < kBases; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const RandomBaseShape shape = random_shape(rng);
    const auto thresholds = random_thresholds(rng);
    const std::string base = random_base(rng, shape);
    if (!same_results(base, thresholds, "seed " + std::to_string(seed))) return;
  }
}

TEST(DifferentialTest, LargerBasesWithTheWideTailMargin) {
  // Above 199 lines the last 50 concepts are never pivots of the tag phase.
  for (int seed = 0; seed < 12; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(1000 + seed));
    const RandomBaseShape shape{.lines = 200 + seed * 40,
                                .users = 6 + seed % 5,
                                .tags = 4 + seed % 4,
                                .resources = 6 + seed % 7,
                                .values = 1 + seed % 4,
                                .skewed = seed % 2 == 0};
    const auto thresholds = random_thresholds(rng);
    if (!same_results(random_base(rng, shape), thresholds, "large seed " + std::to_string(seed))) {
      return;
    }
  }
}

TEST(DifferentialTest, ShuffledBasesGiveIdenticalResults) {
  // Unsorted lines split a (resource, value) block into several runs of
  // the list, and a tag's lines into several concepts.
  for (int seed = 0; seed < 150; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(5000 + seed));
    RandomBaseShape shape = random_shape(rng);
    shape.shuffled = true;
    if (seed % 3 == 0) shape.lines *= 4;
    const auto thresholds = random_thresholds(rng);
    if (!same_results(random_base(rng, shape), thresholds, "shuffled seed " + std::to_string(seed))) {
      return;
    }
  }
}

TEST(DifferentialTest, LargeBlocksGiveIdenticalResults) {
  // One or two (resource, value) blocks of hundreds of runs: the tag phase
  // finds each pivot's neighbours through the users' postings.
  const struct {
    int lines, users, tags, resources, values;
    std::array<int32_t, 4> thresholds;
  } cases[] = {
      {1500, 40, 700, 1, 1, {2, 1, 1, 1}}, {1500, 12, 500, 1, 1, {1, 1, 1, 1}},
      {2000, 200, 900, 2, 1, {2, 2, 1, 1}}, {1200, 6, 400, 1, 2, {1, 1, 1, 1}},
      {2500, 30, 1200, 1, 1, {3, 1, 1, 1}},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    std::mt19937 rng(static_cast<unsigned>(9000 + k));
    const RandomBaseShape shape{
        .lines = c.lines, .users = c.users, .tags = c.tags, .resources = c.resources, .values = c.values};
    if (!same_results(random_base(rng, shape), c.thresholds, "large block case " + std::to_string(k))) {
      return;
    }
  }
}

TEST(DifferentialTest, TenThousandLineBasesAtTheLowestThresholds) {
  // Sparse enough for the literal reference to finish; every line is a
  // concept at 1 1 1 1, and the batches of the pair phases are many.
  for (int seed = 0; seed < 2; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(7000 + seed));
    const RandomBaseShape shape{
        .lines = 10000, .users = 3000, .tags = 2000, .resources = 1500, .values = 20, .skewed = seed == 1};
    if (!same_results(random_base(rng, shape), {1, 1, 1, 1}, "10^4 lines seed " + std::to_string(seed))) {
      return;
    }
  }
}

}  // namespace
