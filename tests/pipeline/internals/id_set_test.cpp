#include "pipeline/internals/id_set.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

// Every operation the stages use, against std::vector, across the switch
// from the inline storage to the heap and back through copies and moves.
TEST(IdSetTest, BehavesAsAVectorOfIdentifiers) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> operation(0, 8);
  std::uniform_int_distribution<int32_t> value(-1000, 1000);
  IdSet set;
  std::vector<int32_t> model;
  for (int step = 0; step < 20000; ++step) {
    const int32_t v = value(rng);
    switch (operation(rng)) {
      case 0:
      case 1:
      case 2:
        set.push_back(v);
        model.push_back(v);
        break;
      case 3:
        if (!model.empty()) {
          set.pop_back();
          model.pop_back();
        }
        break;
      case 4: {  // copy, then keep using the copy
        IdSet copy = set;
        set = std::move(copy);
        break;
      }
      case 5: {
        const std::size_t at = model.empty() ? 0 : static_cast<std::size_t>(v + 1000) % (model.size() + 1);
        const int32_t extra[] = {v, v + 1};
        set.insert(set.begin() + at, std::begin(extra), std::end(extra));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), std::begin(extra), std::end(extra));
        break;
      }
      case 6:
        if (!model.empty()) {
          const std::size_t at = static_cast<std::size_t>(v + 1000) % model.size();
          set.erase(set.begin() + at);
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        break;
      case 7:
        if (model.size() > 40 || v % 5 == 0) {
          set.clear();
          model.clear();
        }
        break;
      case 8: {
        IdSet moved(std::move(set));
        EXPECT_TRUE(set.empty());
        set = moved;
        break;
      }
    }
    ASSERT_EQ(std::vector<int32_t>(set.begin(), set.end()), model) << "step " << step;
  }
}

// The size that keeps a concept of one-line runs small: four sets and five
// empty auxiliary lists in 104 bytes, nothing on the heap.
static_assert(sizeof(IdSet) == 16);

TEST(IdSetTest, ComparesAndOrdersLikeAVector) {
  const struct {
    IdSet a, b;
  } cases[] = {
      {{}, {}}, {{1}, {}}, {{1, 2}, {1, 2}}, {{1, 2}, {1, 3}}, {{5, 6, 7}, {5, 6}}, {{-1}, {1}},
  };
  for (const auto& c : cases) {
    const std::vector<int32_t> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
    EXPECT_EQ(c.a == c.b, a == b);
    EXPECT_EQ(c.a < c.b, a < b);
    EXPECT_EQ(c.b < c.a, b < a);
  }
  IdSet resized{4};
  resized.resize(3, 9);
  EXPECT_EQ(resized, (IdSet{4, 9, 9}));
  EXPECT_EQ(IdSet(resized.begin() + 1, resized.end()), (IdSet{9, 9}));
}
