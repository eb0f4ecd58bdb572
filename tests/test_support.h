#ifndef QUADMINE_TESTS_TEST_SUPPORT_H_
#define QUADMINE_TESTS_TEST_SUPPORT_H_

#include <array>
#include <ostream>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_format.h"
#include "common/set_identity.h"
#include "pipeline/triconcept.h"
#include "temp_dir.h"

// The base mark that a result of the exact mode on a base of bytes `base`
// holds right after its first empty line.
inline std::string base_mark_of(const std::string& base) {
  std::string mark;
  append_base_mark(mark, base_fingerprint(base));
  return mark;
}

// A concept written as {U}, {T}, {R}, {D}, for fixtures.
TriConcept make_concept(IdSet u, IdSet t, IdSet r, IdSet d);

// Short text form "U ; T ; R ; D" used in failure messages.
std::string describe(const TriConcept& c);
std::string describe(const std::vector<TriConcept>& list);

// Lets GoogleTest print concepts readably in failure messages.
void PrintTo(const TriConcept& c, std::ostream* os);

// Resets the global store, sets the thresholds and loads `base_text` through
// the real loader (its messages are swallowed). Throws what the loader
// throws.
void load_base_text(const std::string& base_text, std::array<int32_t, 4> thresholds);

// Loads `base_text` as load_base_text does, runs the miner's phases and
// selection with their output swallowed, and returns the written concepts.
std::vector<TriConcept> mine_base_text(const std::string& base_text, std::array<int32_t, 4> thresholds);

// Runs `action` with standard output captured and returns what it printed.
template <typename Action>
std::string capture_stdout(Action action);

// Shape of a random base: how many lines and how many distinct values in each
// column, and how skewed the choice of tags and resources is.
struct RandomBaseShape {
  int lines = 40;
  int users = 6;
  int tags = 5;
  int resources = 4;
  int values = 3;
  bool skewed = false;        // popular tags/resources drawn far more often
  bool duplicates = false;    // allow repeated lines
  bool identifier_offset = false;  // shift identifiers (negatives, gaps)
  bool shuffled = false;      // lines in random order instead of sorted
};

// A base sorted as the loader requires (resource, value, tag, then user),
// or with its lines shuffled when the shape says so.
std::string random_base(std::mt19937& rng, const RandomBaseShape& shape);

// A random shape and thresholds (each 1 to 3, mostly 1 or 2) for seed-driven
// tests that cover dense, sparse, skewed and duplicated bases.
RandomBaseShape random_shape(std::mt19937& rng);
std::array<int32_t, 4> random_thresholds(std::mt19937& rng);

// Names a parameterised test after its case's `name` member.
struct CaseName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& case_info) const {
    return std::string(case_info.param.name);
  }
};

// ---------------------------------------------------------------------------

#include <cstdio>
#include <gtest/gtest.h>

template <typename Action>
std::string capture_stdout(Action action) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  try {
    action();
  } catch (...) {
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

#endif  // QUADMINE_TESTS_TEST_SUPPORT_H_
