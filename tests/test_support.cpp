/*
 * Makes random bases as text, runs them through the mining stages and formats concepts for failure
 * messages. A test draws a shape, turns it into text and passes that to mine_base_text, which
 * loads it and runs the stages in order. Loading and mining work on state shared with the program,
 * so each run must load its base first. The random helpers take the generator by reference, so its
 * seed and the order of calls decide the data.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "base_from_text.h"
#include "pipeline/driver.h"
#include "pipeline/store.h"

TriConcept make_concept(IdSet u, IdSet t, IdSet r, IdSet d) {
  TriConcept c;
  c.U = std::move(u);
  c.T = std::move(t);
  c.R = std::move(r);
  c.D = std::move(d);
  return c;
}

namespace {
std::string join(const IdSet& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(s[i]);
  }
  return out;
}
}  // namespace

// An empty set leaves its place blank: {1,2}, {3}, {}, {4} gives "1,2 ; 3 ;  ; 4".
std::string describe(const TriConcept& c) {
  return join(c.U) + " ; " + join(c.T) + " ; " + join(c.R) + " ; " + join(c.D);
}

std::string describe(const std::vector<TriConcept>& list) {
  std::string out;
  for (const TriConcept& c : list) out += "  " + describe(c) + "\n";
  return out;
}

// GoogleTest finds this overload by argument type and uses it to show a concept in a failed
// comparison.
void PrintTo(const TriConcept& c, std::ostream* os) { *os << "[" << describe(c) << "]"; }

void load_base_text(const std::string& base_text, std::array<int32_t, 4> thresholds) {
  capture_stdout([&] { load_base_from_text(base_text, thresholds); });
}

std::string random_base(std::mt19937& rng, const RandomBaseShape& shape) {
  auto pick = [&](int n, bool skewed) {
    if (!skewed) return std::uniform_int_distribution<int>(0, n - 1)(rng);
    // Squaring a uniform draw favours the low identifiers heavily.
    const double x = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    // With n = 8, a draw of 0.5 gives 0.25 * 8 = 2, so half the draws fall in the lowest quarter.
    // The min keeps the result below n should rounding reach it.
    return std::min(n - 1, static_cast<int>(x * x * n));
  };
  std::vector<std::array<int32_t, 4>> rows;
  for (int n = 0; n < shape.lines; ++n) {
    rows.push_back({pick(shape.users, false), pick(shape.tags, shape.skewed),
                    pick(shape.resources, shape.skewed), pick(shape.values, false)});
  }
  if (shape.duplicates && !rows.empty()) {
    // Adds a fifth as many lines again, none below 5 lines. The range grows with rows, so a copy
    // may be copied too.
    for (int n = 0; n < shape.lines / 5; ++n) {
      rows.push_back(rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size()), false))]);
    }
  }
  if (shape.identifier_offset) {
    // Gives negative and widely spaced identifiers: users 0, 1, 2 become -10, -3, 4. Distinct ones
    // stay distinct. This must come before the sort, as it reverses the order of resources.
    for (auto& row : rows) {
      row[0] = row[0] * 7 - 10;
      row[1] = row[1] * 3 - 4;
      row[2] = -row[2] * 5;
      row[3] = row[3] + 2000;
    }
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a[2], a[3], a[1], a[0]) < std::tie(b[2], b[3], b[1], b[0]);
  });
  // unique drops only neighbouring equals, so it relies on the sort and must run before the
  // shuffle. The text may then have fewer lines than shape.lines.
  if (!shape.duplicates) rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (shape.shuffled) std::shuffle(rows.begin(), rows.end(), rng);
  std::string text;
  for (const auto& row : rows) {
    text += std::to_string(row[0]) + " " + std::to_string(row[1]) + " " + std::to_string(row[2]) +
            " " + std::to_string(row[3]) + "\n";
  }
  return text;
}

RandomBaseShape random_shape(std::mt19937& rng) {
  auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RandomBaseShape shape;
  switch (in(0, 3)) {
    case 0:  // dense: few identifiers, many lines
      shape = {in(30, 120), in(2, 5), in(2, 4), in(1, 3), in(1, 3)};
      break;
    case 1:  // sparse: many identifiers, few repeats
      shape = {in(10, 80), in(5, 20), in(4, 15), in(3, 12), in(2, 6)};
      break;
    case 2:  // medium
      shape = {in(20, 150), in(3, 10), in(3, 8), in(2, 6), in(1, 4)};
      break;
    default:  // single-line runs are common: many tags per block
      shape = {in(10, 60), in(2, 8), in(8, 20), in(1, 3), in(1, 3)};
      break;
  }
  // Set after the switch, because each case assigns a whole new shape and would reset these flags.
  // The odds are 1 in 3, 1 in 5 and 1 in 4.
  shape.skewed = in(0, 2) == 0;
  shape.duplicates = in(0, 4) == 0;
  shape.identifier_offset = in(0, 3) == 0;
  return shape;
}

std::array<int32_t, 4> random_thresholds(std::mt19937& rng) {
  std::array<int32_t, 4> t;
  const int style = std::uniform_int_distribution<int>(0, 3)(rng);
  for (auto& v : t) {
    // A quarter of the draws use 1 throughout, a quarter use 2, and the rest mix 1 to 3 per
    // dimension.
    v = style == 0 ? 1 : style == 1 ? 2 : std::uniform_int_distribution<int>(1, 3)(rng);
  }
  return t;
}

std::vector<TriConcept> mine_base_text(const std::string& base_text, std::array<int32_t, 4> thresholds) {
  load_base_text(base_text, thresholds);
  const Pipeline stages = fast_pipeline();
  capture_stdout([&] {
    stages.tag_phase();
    stages.resource_phase();
    stages.fourth_phase();
    stages.selection();
  });
  // Returned by value, so the caller's list survives the next run.
  return ens_tc2;
}
