// The relation's set-up: the reduction by the minimum sizes and the choice
// of the roles.

#include "closed/relation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using quadmine_closed::Id;
using quadmine_closed::MinimumSizes;
using quadmine_closed::Quadruple;

TEST(RelationTest, RolesPutThePairWithTheFewestDistinctPairsOutside) {
  // Users x values has 2 distinct pairs, every other pair of dimensions more.
  std::vector<std::array<Id, 4>> tuples;
  for (Id t = 0; t < 4; ++t) {
    for (Id r = 0; r < 5; ++r) {
      tuples.push_back({0, t, r, 0});
      tuples.push_back({1, t, (r + t) % 5, 1});
    }
  }
  const std::array<size_t, 4> sizes{2, 4, 5, 2};
  struct Case {
    MinimumSizes minimum;
    std::array<int, 4> roles;
  };
  const Case cases[] = {
      // Equal minimum sizes: the first of the pair by dimension order (equal
      // sizes), then the inner pair by fewer elements first.
      {.minimum = {1, 1, 1, 1}, .roles = {0, 3, 1, 2}},
      // A larger minimum goes first within its pair, outer or inner.
      {.minimum = {1, 1, 1, 2}, .roles = {3, 0, 1, 2}},
      {.minimum = {1, 1, 3, 1}, .roles = {0, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quadmine_closed::choose_roles(tuples, sizes, c.minimum), c.roles);
  }
}

TEST(RelationTest, RolesAvoidANearlyCompleteProjection) {
  // Tags x values holds the fewest distinct pairs (30), but 30 of its 32
  // cells: its closed boxes multiply with each missing pair. Users x
  // resources (38 pairs of 1,444) is the sparse one.
  std::vector<std::array<Id, 4>> tuples;
  for (Id u = 0, user = 0; u < 40; ++u) {
    const Id value = u % 8;
    const Id tag = (u / 8) % 4;
    if ((tag == 1 && value == 3) || (tag == 2 && value == 5)) continue;
    tuples.push_back({user, tag, user, value});
    ++user;
  }
  ASSERT_EQ(tuples.size(), 38u);
  const std::array<size_t, 4> sizes{38, 4, 38, 8};
  EXPECT_EQ(quadmine_closed::choose_roles(tuples, sizes, {1, 1, 1, 1}), (std::array<int, 4>{0, 2, 1, 3}));
}

TEST(RelationTest, ReductionDropsWhatNoConceptCanHold) {
  // A 2 x 2 x 2 x 2 box and one stray fact that only reaches 1 1 1 1.
  std::vector<Quadruple> base;
  for (int u = 0; u < 2; ++u)
    for (int t = 0; t < 2; ++t)
      for (int r = 0; r < 2; ++r)
        for (int d = 0; d < 2; ++d) base.push_back({u, 10 + t, 20 + r, 30 + d});
  base.push_back({5, 10, 20, 30});
  base.push_back(base.front());  // repeats count once
  quadmine_closed::MiningStats stats;
  const quadmine_closed::Relation kept = quadmine_closed::prepare_relation(base, {2, 2, 2, 2}, stats);
  EXPECT_EQ(stats.distinct_quadruples, 17u);
  EXPECT_EQ(stats.kept_quadruples, 16u);
  EXPECT_EQ(kept.triples.size(), 8u);
  quadmine_closed::MiningStats all_stats;
  const quadmine_closed::Relation all = quadmine_closed::prepare_relation(base, {1, 1, 1, 1}, all_stats);
  EXPECT_EQ(all_stats.kept_quadruples, 17u);
  // Each role's original identifiers stay ascending.
  for (const auto& ids : all.original) EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

}  // namespace
