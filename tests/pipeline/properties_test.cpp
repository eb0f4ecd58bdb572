// Properties every result must have, whatever the base: each written concept
// is a box of the relation, reaches the thresholds and holds no repeated
// identifier; written concepts are pairwise distinct and none lies strictly
// inside another. Checked on seeded random bases through the miner's stages.

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/driver.h"
#include "run_common/base_reader.h"
#include "base_from_text.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {

using Quad = std::array<int32_t, 4>;
using Thresholds = std::array<int32_t, 4>;

std::vector<Quad> base_lines(const std::string& text) { return transactions_of(text); }

std::string base_text(const std::vector<Quad>& lines) {
  std::string text;
  for (const Quad& q : lines) {
    text += std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
            std::to_string(q[3]) + "\n";
  }
  return text;
}

IdSet sorted(IdSet s) {
  std::sort(s.begin(), s.end());
  return s;
}

bool has_repeat(const IdSet& s) {
  const IdSet v = sorted(s);
  return std::adjacent_find(v.begin(), v.end()) != v.end();
}

bool included(const IdSet& a, const IdSet& b) {
  return std::all_of(a.begin(), a.end(),
                     [&](int32_t x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

bool contained(const TriConcept& a, const TriConcept& b) {
  return included(a.U, b.U) && included(a.T, b.T) && included(a.R, b.R) && included(a.D, b.D);
}

bool same_sets(const TriConcept& a, const TriConcept& b) {
  return sorted(a.U) == sorted(b.U) && sorted(a.T) == sorted(b.T) && sorted(a.R) == sorted(b.R) &&
         sorted(a.D) == sorted(b.D);
}

// Checks the five properties of `written`, mined from `base` at
// `thresholds`; each failure names the property, the concepts and the case.
void expect_properties(const std::string& label, const std::string& base, Thresholds t,
                       const std::vector<TriConcept>& written) {
  const std::vector<Quad> lines = base_lines(base);
  const std::set<Quad> relation(lines.begin(), lines.end());
  const std::string context = label + " thresholds " + std::to_string(t[0]) + " " +
                              std::to_string(t[1]) + " " + std::to_string(t[2]) + " " +
                              std::to_string(t[3]) + "\nbase:\n" + base;

  for (const TriConcept& c : written) {
    bool box = true;
    for (int32_t u : c.U)
      for (int32_t tag : c.T)
        for (int32_t r : c.R)
          for (int32_t d : c.D) box = box && relation.count({u, tag, r, d}) == 1;
    EXPECT_TRUE(box) << "(a) not a box of the relation: " << describe(c) << "\n" << context;

    EXPECT_TRUE(c.U.size() >= static_cast<std::size_t>(t[0]) &&
                c.T.size() >= static_cast<std::size_t>(t[1]) &&
                c.R.size() >= static_cast<std::size_t>(t[2]) &&
                c.D.size() >= static_cast<std::size_t>(t[3]))
        << "(b) below a threshold: " << describe(c) << "\n" << context;

    EXPECT_FALSE(has_repeat(c.U) || has_repeat(c.T) || has_repeat(c.R) || has_repeat(c.D))
        << "(c) repeated identifier: " << describe(c) << "\n" << context;
  }

  for (std::size_t i = 0; i < written.size(); ++i) {
    for (std::size_t j = 0; j < written.size(); ++j) {
      if (i == j) continue;
      if (same_sets(written[i], written[j])) {
        ADD_FAILURE() << "(d) written twice: " << describe(written[i]) << "\n" << context;
      } else if (contained(written[i], written[j])) {
        ADD_FAILURE() << "(e) " << describe(written[i]) << " lies strictly inside "
                      << describe(written[j]) << "\n" << context;
      }
    }
  }
}

// How each family of bases is drawn from its seed.
enum class Order { kSorted, kShuffled };

struct Family {
  const char* name;
  int seeds;
  Order order;
  int extra_lines;  // pushes the base past 199 lines, where the tag phase
                    // keeps a wider tail of non-pivots
};

void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class PropertiesTest : public testing::TestWithParam<Family> {};

TEST_P(PropertiesTest, HoldOnEveryWrittenConcept) {
  const Family& family = GetParam();
  // Written concepts grown past the loader's single tag, resource and value
  // show that the family reaches the extension phases, so the properties are
  // not only checked on trivial results.
  int grown = 0;
  for (int seed = 0; seed < family.seeds; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    RandomBaseShape shape = random_shape(rng);
    shape.lines += family.extra_lines;
    std::string base = random_base(rng, shape);
    const Thresholds thresholds = random_thresholds(rng);
    if (family.order == Order::kShuffled) {
      std::vector<Quad> lines = base_lines(base);
      std::shuffle(lines.begin(), lines.end(), rng);
      base = base_text(lines);
    }
    const std::vector<TriConcept> written = mine_base_text(base, thresholds);
    expect_properties(std::string(family.name) + " seed " + std::to_string(seed), base, thresholds,
                      written);
    if (HasFailure()) return;  // one shown case is enough to debug
    grown += static_cast<int>(
        std::count_if(written.begin(), written.end(), [](const TriConcept& c) {
          return c.T.size() + c.R.size() + c.D.size() > 3;
        }));
  }
  EXPECT_GT(grown, 0);
}

INSTANTIATE_TEST_SUITE_P(Bases, PropertiesTest,
                         testing::Values(Family{"sorted", 120, Order::kSorted, 0},
                                         Family{"shuffled", 60, Order::kShuffled, 0},
                                         Family{"long", 20, Order::kSorted, 250}),
                         CaseName());

}  // namespace
