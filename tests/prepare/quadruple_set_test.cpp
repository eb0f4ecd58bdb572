#include "prepare/quadruple_set.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

namespace {

struct SetCase {
  const char* name;
  uint32_t ids_per_dimension;  // provisional ids drawn below this
  uint32_t largest_code;       // codes are a permutation scaled into [1, largest]
  size_t additions;
};

// Against a plain std::set of (resource, value, tag, user) tuples, on the
// 64-bit key, the 128-bit key and the repeat-dropping paths.
TEST(QuadrupleSetTest, AgreesWithAPlainSortedSet) {
  const SetCase cases[] = {
      {"narrow codes", 5, 5, 500},
      {"64-bit keys", 300, 65000, 20000},
      {"128-bit keys", 300, 4000000000u, 20000},
      {"repeats past the first batch", 9, 9, (1 << 20) + 50000},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(11);
    std::array<std::vector<uint32_t>, 4> codes;
    for (auto& dimension : codes) {
      dimension.resize(c.ids_per_dimension);
      std::iota(dimension.begin(), dimension.end(), 0u);
      std::shuffle(dimension.begin(), dimension.end(), random);
      for (uint32_t& code : dimension) {
        code = static_cast<uint32_t>(uint64_t{code + 1} * c.largest_code / c.ids_per_dimension);
      }
    }
    QuadrupleSet set;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>, uint64_t> plain;
    for (size_t i = 0; i < c.additions; ++i) {
      CodedQuadruple q;
      for (auto& id : q) id = static_cast<uint32_t>(random() % c.ids_per_dimension);
      set.add(q);
      ++plain[{codes[2][q[2]], codes[3][q[3]], codes[1][q[1]], codes[0][q[0]]}];
    }
    LargeVector<uint64_t> rows;
    const LargeVector<CodedQuadruple> sorted = set.take_sorted(codes, &rows);
    ASSERT_EQ(sorted.size(), plain.size());
    ASSERT_EQ(rows.size(), plain.size());
    size_t i = 0;
    // Each distinct quadruple's rows are the records that repeat it, merged
    // across compactions too.
    for (const auto& [quadruple, count] : plain) {
      const auto& [r, d, t, u] = quadruple;
      ASSERT_EQ(sorted[i], (CodedQuadruple{u, t, r, d})) << "at " << i;
      ASSERT_EQ(rows[i], count) << "at " << i;
      ++i;
    }
  }
}

TEST(QuadrupleSetTest, EmptySetGivesNothing) {
  QuadrupleSet set;
  LargeVector<uint64_t> rows{7};
  EXPECT_TRUE(set.take_sorted({}, &rows).empty());
  EXPECT_TRUE(rows.empty());
}

}  // namespace
