/*
 * Checks the id-set helpers on local values, then the removal of concepts by position and the
 * copying of TriConcept. The last two go through ens_tc, a list that outlives each test, so they
 * clear it before filling it and again at the end.
 */
#include "pipeline/sets.h"

#include <gtest/gtest.h>

#include "pipeline/store.h"
#include "test_support.h"

TEST(SetsTest, Membership) {
  EXPECT_FALSE(containsStandard({}, 4));
  EXPECT_TRUE(containsStandard({4, 6, 4}, 4));
  EXPECT_FALSE(containsStandard({4, 6, 4}, 5));

  int pos = 42;
  // 4 stands at 0 and at 2, and the first place is the one reported.
  EXPECT_TRUE(containsAvecPos({4, 6, 4}, 4, pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(containsAvecPos({4, 6, 4}, 6, pos));
  EXPECT_EQ(pos, 1);
  pos = 42;
  EXPECT_FALSE(containsAvecPos({4, 6, 4}, 5, pos));
  EXPECT_EQ(pos, 42) << "a failed search leaves pos untouched";
}

TEST(SetsTest, Inclusion) {
  struct Case {
    IdSet a, b;
    bool included;
  } cases[] = {
      {{}, {}, true},         {{}, {1, 2}, true},        {{1}, {}, false},
      {{3, 1}, {1, 2, 3}, true}, {{1, 2, 3}, {3, 1}, false}, {{1, 1}, {1}, true},
      {{2, 1}, {1, 2}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inclus_egalStandard(c.a, c.b), c.included)
        << describe(make_concept(c.a, c.b, {}, {}));
  }
}

TEST(SetsTest, CommonElementsAppendInOrderOfFirstSet) {
  struct Case {
    IdSet a, b, out_before, out_after;
  } cases[] = {
      {{5, 2, 7}, {7, 5}, {9}, {9, 5, 7}},
      {{2, 2}, {2}, {}, {2, 2}},
      {{}, {1}, {3}, {3}},
      {{1}, {}, {3}, {3}},
  };
  for (const Case& c : cases) {
    IdSet out = c.out_before;
    // The result is appended to what out holds: for {5, 2, 7} and {7, 5} after {9}, 5 and 7 are
    // found and 2 is not, giving {9, 5, 7}. A repeated id of the first set is appended each time.
    elements_en_commun(c.a, c.b, out);
    EXPECT_EQ(out, c.out_after);
  }
}

TEST(SetsTest, CommonElementsIntoOneOfItsInputs) {
  IdSet a = {1, 2, 3};
  // The output is also the set being walked. Only its first three ids may be looked at, since the
  // appended 1 and 3 would match again and the list would go on growing.
  elements_en_commun(a, IdSet{3, 1}, a);
  EXPECT_EQ(a, (IdSet{1, 2, 3, 1, 3}));
}

namespace {
// A list of one-user concepts named by their user, for purge fixtures.
void fill_named(std::initializer_list<int32_t> names) {
  ens_tc.clear();
  for (int32_t n : names) ens_tc.push_back(make_concept({n}, {0}, {0}, {0}));
}
IdSet names() {
  IdSet out;
  for (const TriConcept& c : ens_tc) out.push_back(c.U[0]);
  return out;
}
}  // namespace

TEST(SetsTest, PurgeByPositions) {
  struct Case {
    std::initializer_list<int32_t> before;
    PositionList positions;
    IdSet after;
  } cases[] = {
      {{'A', 'B', 'C', 'D', 'E'}, {1, 3}, {'A', 'C', 'E'}},
      {{'A', 'B', 'C'}, {0, 1, 2}, {}},
      {{'A', 'B', 'C'}, {}, {'A', 'B', 'C'}},
      {{'A', 'B', 'C'}, {2}, {'A', 'B'}},
      // Positions that break the contract are skipped, never acted on.
      {{'A', 'B', 'C'}, {1, 1, 0, 7, -1, 2}, {'A'}},
      {{'A', 'B'}, {5}, {'A', 'B'}},
  };
  for (const Case& c : cases) {
    fill_named(c.before);
    const PositionList kept = c.positions;
    // In the list {1, 1, 0, 7, -1, 2}, 1 removes B and 2 removes C; the repeated 1, the 0 that
    // steps back and the two out of range have no effect, so A stays.
    nettoyage_de_la_baseStandard(c.positions);
    EXPECT_EQ(names(), c.after);
    EXPECT_EQ(c.positions, kept) << "the caller's list is not changed";
  }
  ens_tc.clear();
}

TEST(TriConceptTest, CopiesAreDeepAndAssignmentReplaces) {
  TriConcept empty;
  TriConcept copy_of_empty = empty;
  EXPECT_TRUE(copy_of_empty.U.empty() && copy_of_empty.T.empty() && copy_of_empty.R.empty() &&
              copy_of_empty.D.empty() && copy_of_empty.aux_texts.empty() &&
              copy_of_empty.aux_pers_soc.empty());

  TriConcept source = make_concept({1, 2}, {3}, {4}, {5});
  TriConcept copy = source;
  copy.U.push_back(9);
  EXPECT_EQ(source.U, (IdSet{1, 2}));
  source.T.push_back(8);
  EXPECT_EQ(copy.T, (IdSet{3}));

  TriConcept target = make_concept({7, 7, 7, 7}, {}, {1, 2, 3}, {0});
  // The target starts with longer U and R and a shorter T than the source, so leftovers or missing
  // ids would show.
  target = source;
  EXPECT_EQ(target, source);
  TriConcept& alias = target;
  target = alias;
  EXPECT_EQ(target.U, (IdSet{1, 2}));

  ens_tc.clear();
  ens_tc.push_back(source);
  source.U.clear();
  EXPECT_EQ(ens_tc[0].U, (IdSet{1, 2})) << "the list holds its own copy";
  ens_tc.clear();
}
