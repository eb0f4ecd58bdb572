// The relation's set-up: the reduction by the minimum sizes and the choice
// of the roles.

#include "closed/internals/relation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using quadmine_closed::Id;
using quadmine_closed::MinimumSizes;
using quadmine_closed::Quadruple;
using Row = std::array<int32_t, 4>;

// The relation prepare_relation must give, the plain way: distinct rows,
// reduced one element at a time until every element lies in enough rows,
// ids numbered densely per dimension, roles by choose_roles.
struct Expected {
  size_t distinct = 0;
  std::set<Row> kept;
  std::array<std::vector<int32_t>, 4> originals;  // by dimension
  std::array<int, 4> roles{};
};

Expected plain_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum) {
  Expected expected;
  for (const Quadruple& q : base) expected.kept.insert({q.user, q.tag, q.resource, q.value});
  expected.distinct = expected.kept.size();
  const int64_t m[4] = {minimum.users, minimum.tags, minimum.resources, minimum.values};
  std::array<int64_t, 4> needed{};
  for (size_t dim = 0; dim < 4; ++dim) {
    needed[dim] = 1;
    for (size_t other = 0; other < 4; ++other) needed[dim] *= other == dim ? 1 : m[other];
  }
  for (bool changed = true; changed;) {
    std::array<std::map<int32_t, int64_t>, 4> count;
    for (const Row& r : expected.kept) {
      for (size_t dim = 0; dim < 4; ++dim) ++count[dim][r[dim]];
    }
    changed = std::erase_if(expected.kept, [&](const Row& r) {
                for (size_t dim = 0; dim < 4; ++dim) {
                  if (count[dim][r[dim]] < needed[dim]) return true;
                }
                return false;
              }) != 0;
  }
  std::array<std::map<int32_t, Id>, 4> dense;
  for (const Row& r : expected.kept) {
    for (size_t dim = 0; dim < 4; ++dim) dense[dim][r[dim]] = 0;
  }
  std::array<size_t, 4> sizes{};
  for (size_t dim = 0; dim < 4; ++dim) {
    for (auto& [id, number] : dense[dim]) {
      number = static_cast<Id>(expected.originals[dim].size());
      expected.originals[dim].push_back(id);
    }
    sizes[dim] = dense[dim].size();
  }
  std::vector<std::array<Id, 4>> tuples;
  for (const Row& r : expected.kept) {
    tuples.push_back({dense[0][r[0]], dense[1][r[1]], dense[2][r[2]], dense[3][r[3]]});
  }
  expected.roles = quadmine_closed::choose_roles(tuples, sizes, minimum);
  return expected;
}

// Checks `relation` against `expected`: roles, ids, and the rows it holds,
// with triples ascending and each a-set ascending.
void expect_relation(const quadmine_closed::Relation& relation, const Expected& expected) {
  ASSERT_EQ(relation.dimension_of_role, expected.roles);
  for (size_t role = 0; role < 4; ++role) {
    EXPECT_EQ(relation.original[role], expected.originals[static_cast<size_t>(expected.roles[role])]) << role;
  }
  std::vector<std::array<Id, 3>> triples;
  for (size_t t = 0; t < relation.triples.size(); ++t) triples.push_back(relation.triples[t]);
  EXPECT_TRUE(std::is_sorted(triples.begin(), triples.end()));
  EXPECT_EQ(std::adjacent_find(triples.begin(), triples.end()), triples.end());
  ASSERT_EQ(relation.a_sets.num_objects(), relation.triples.size());
  for (size_t t = 0; t < triples.size(); ++t) {
    EXPECT_EQ(relation.find_triple(triples[t][0], triples[t][1], triples[t][2]), static_cast<int64_t>(t));
  }
  std::set<Row> rows;
  for (Id t = 0; t < relation.a_sets.num_objects(); ++t) {
    const auto a_set = relation.a_sets.row(t);
    EXPECT_FALSE(a_set.empty());
    EXPECT_TRUE(std::adjacent_find(a_set.begin(), a_set.end(), std::greater_equal<Id>()) == a_set.end());
    for (Id a : a_set) {
      const Id by_role[4] = {a, relation.triples[t][0], relation.triples[t][1], relation.triples[t][2]};
      Row row{};
      for (size_t role = 0; role < 4; ++role) {
        row[static_cast<size_t>(relation.dimension_of_role[role])] = relation.original[role][by_role[role]];
      }
      rows.insert(row);
    }
  }
  EXPECT_EQ(rows, expected.kept);
}

TEST(RelationTest, PreparesWhatThePlainWayGives) {
  std::mt19937 random(3);
  auto below = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  struct Case {
    const char* name;
    std::vector<Quadruple> base;
    MinimumSizes minimum;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, {1, 1, 1, 1}});
  std::vector<Quadruple> base;
  // Small ids with many repeats: the tables over the id ranges.
  for (int i = 0; i < 3000; ++i) base.push_back({below(30), 100 + below(8), below(40), 2019 + below(5)});
  cases.push_back({"small ids", base, {1, 1, 1, 1}});
  cases.push_back({"small ids reduced", base, {2, 2, 2, 2}});
  cases.push_back({"reduced to nothing", base, {40, 40, 40, 40}});
  // Ids spread over the whole range, and at its ends: sorted and searched.
  base.clear();
  const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  for (int i = 0; i < 3000; ++i) {
    auto wide = [&] { return below(4) == 0 ? ends[below(7)] : static_cast<int32_t>(random()) / 64 * 64; };
    base.push_back({ends[below(7)], wide(), static_cast<int32_t>(below(5) * 1000000), below(3) - 1});
  }
  for (int i = 0; i < 500; ++i) base.push_back(base[static_cast<size_t>(below(3000))]);
  cases.push_back({"ids near the limits", base, {1, 1, 1, 1}});
  cases.push_back({"ids near the limits reduced", base, {2, 1, 2, 1}});
  // More than 16 bits of ids in every dimension: no 64-bit key holds them.
  base.clear();
  for (int32_t i = 0; i < 70000; ++i) base.push_back({i, INT32_MAX - i, -i, i / 2 * 3});
  for (int32_t i = 0; i < 400; ++i) base.push_back({i % 20, i % 7, i % 11, 0});
  cases.push_back({"wider than a key", base, {1, 1, 1, 1}});
  cases.push_back({"wider than a key reduced", base, {2, 2, 1, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expected expected = plain_relation(c.base, c.minimum);
    for (int threads : {1, 2}) {
      quadmine_closed::MiningStats stats;
      const quadmine_closed::Relation relation =
          quadmine_closed::prepare_relation(c.base, c.minimum, stats, threads);
      EXPECT_EQ(stats.distinct_quadruples, expected.distinct);
      EXPECT_EQ(stats.kept_quadruples, expected.kept.size());
      expect_relation(relation, expected);
      // Taking the records over gives the same relation, and leaves them
      // empty.
      std::vector<Quadruple> taken = c.base;
      quadmine_closed::MiningStats taken_stats;
      const quadmine_closed::Relation from_taken =
          quadmine_closed::prepare_relation(std::move(taken), c.minimum, taken_stats, threads);
      EXPECT_TRUE(taken.empty());
      EXPECT_EQ(taken_stats.distinct_quadruples, expected.distinct);
      EXPECT_EQ(taken_stats.kept_quadruples, expected.kept.size());
      expect_relation(from_taken, expected);
    }
  }
}

// A base of more records than are given back at once, so that the pages
// of the records and of the keys are given back while the relation is
// made: the relation must be the one made from records kept whole.
TEST(RelationTest, TakingALargeBaseOverGivesTheSameRelation) {
  std::mt19937 random(5);
  std::vector<Quadruple> base;
  for (int i = 0; i < 700000; ++i) {
    const auto r = static_cast<int32_t>(random() % 3000);
    base.push_back({static_cast<int32_t>(random() % 400), static_cast<int32_t>(random() % 50), r,
                    2000 + static_cast<int32_t>(random() % 3)});
  }
  for (const MinimumSizes minimum : {MinimumSizes{1, 1, 1, 1}, MinimumSizes{2, 2, 2, 2}}) {
    quadmine_closed::MiningStats kept_stats;
    const quadmine_closed::Relation kept = quadmine_closed::prepare_relation(base, minimum, kept_stats, 2);
    std::vector<Quadruple> taken = base;
    quadmine_closed::MiningStats taken_stats;
    const quadmine_closed::Relation from_taken =
        quadmine_closed::prepare_relation(std::move(taken), minimum, taken_stats, 2);
    EXPECT_EQ(taken_stats.distinct_quadruples, kept_stats.distinct_quadruples);
    EXPECT_EQ(taken_stats.kept_quadruples, kept_stats.kept_quadruples);
    EXPECT_EQ(from_taken.dimension_of_role, kept.dimension_of_role);
    EXPECT_EQ(from_taken.original, kept.original);
    ASSERT_EQ(from_taken.triples.size(), kept.triples.size());
    for (size_t t = 0; t < kept.triples.size(); ++t) ASSERT_EQ(from_taken.triples[t], kept.triples[t]) << t;
    EXPECT_EQ(from_taken.a_sets.row_start, kept.a_sets.row_start);
    EXPECT_EQ(from_taken.a_sets.items, kept.a_sets.items);
  }
}

// Triples whose ids need more bits than one key holds are kept as three
// ids, in order, and found like the packed ones.
TEST(RelationTest, TripleListHoldsTriplesWiderThanAKey) {
  for (const std::array<uint64_t, 3> sizes :
       {std::array<uint64_t, 3>{1, 1, 1}, std::array<uint64_t, 3>{3, 70000, 5},
        std::array<uint64_t, 3>{uint64_t{1} << 22, uint64_t{1} << 21, uint64_t{1} << 21},
        std::array<uint64_t, 3>{uint64_t{1} << 32, uint64_t{1} << 32, uint64_t{1} << 32}}) {
    quadmine_closed::TripleList list;
    list.reset(sizes, 4);
    std::vector<std::array<Id, 3>> triples;
    for (uint64_t b : {uint64_t{0}, sizes[0] - 1}) {
      for (uint64_t c : {uint64_t{0}, sizes[1] / 2, sizes[1] - 1}) {
        triples.push_back({static_cast<Id>(b), static_cast<Id>(c), static_cast<Id>(sizes[2] - 1)});
      }
    }
    std::sort(triples.begin(), triples.end());
    triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
    for (const auto& t : triples) list.push_back(t);
    ASSERT_EQ(list.size(), triples.size());
    for (size_t t = 0; t < triples.size(); ++t) {
      EXPECT_EQ(list[t], triples[t]);
      EXPECT_EQ(list.find(triples[t]), static_cast<int64_t>(t));
    }
    if (sizes[2] > 1) {
      EXPECT_EQ(list.find({0, 0, 0}), -1);
    }
  }
}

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
