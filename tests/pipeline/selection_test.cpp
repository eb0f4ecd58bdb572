/*
 * Checks the final selection, which keeps concepts that reach the thresholds and do not lie
 * strictly inside another one. The closedness filter flags a candidate contained in a larger
 * concept and also erases equal copies of it from the list. The selection, run for the miner and
 * the reference, writes the survivors of ens_tc to ens_tc2.
 */
#include "pipeline/selection.h"

#include <gtest/gtest.h>

#include "reference_phases.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {

using List = std::vector<TriConcept>;

// Identifiers from 100 up share nothing with the small ones of the candidates, so a filler neither
// contains nor equals them.
TriConcept filler(int32_t n) { return make_concept({100 + n}, {100 + n}, {100 + n}, {100 + n}); }

}  // namespace

TEST(SelectionTest, ClosednessFilterCases) {
  // Users are stored as 2, 1 while the copies below hold 1, 2: equality here must not depend on
  // the order of identifiers.
  const TriConcept c = make_concept({2, 1}, {5}, {7}, {8});
  struct Case {
    const char* name;
    List list;  // the candidate stands at position 0
    bool flagged;
    List after;
  } cases[] = {
      {"alone", {c}, false, {c}},
      {"equal copy removed",
       {c, filler(1), make_concept({1, 2}, {5}, {7}, {8}), filler(2)},
       false,
       {c, filler(1), filler(2)}},
      {"equal and strictly containing at once",
       {c, make_concept({1, 2}, {5}, {7}, {8}), make_concept({3, 1, 2}, {5}, {7}, {8})},
       true,
       {c, make_concept({3, 1, 2}, {5}, {7}, {8})}},
      {"larger fourth set only",
       {c, make_concept({1, 2}, {5}, {7}, {8, 9})},
       true,
       {c, make_concept({1, 2}, {5}, {7}, {8, 9})}},
      {"contained in three dimensions only",
       {c, make_concept({1, 2, 3}, {5, 6}, {7}, {9})},
       false,
       {c, make_concept({1, 2, 3}, {5, 6}, {7}, {9})}},
      {"containing concept before the candidate",
       {make_concept({1, 2, 3}, {5}, {7}, {8}), c},
       true,
       {make_concept({1, 2, 3}, {5}, {7}, {8}), c}},
  };
  for (const Case& k : cases) {
    ens_tc = k.list;
    const int position = k.name == std::string("containing concept before the candidate") ? 1 : 0;
    bool flag = false;
    // Erasing copies and flagging are separate results of one call: in the third case the equal
    // copy goes, the larger concept stays and the flag is set.
    test_inclusionFINAL(position, ens_tc[static_cast<std::size_t>(position)], ens_tc, flag);
    EXPECT_EQ(flag, k.flagged) << k.name;
    EXPECT_EQ(ens_tc, k.after) << k.name;
  }

  // Equal copies at 3 and 7: the call for 3 removes 7 and keeps 3 in place.
  ens_tc.clear();
  for (int32_t n = 0; n < 9; ++n) ens_tc.push_back(n == 3 || n == 7 ? c : filler(n));
  bool flag = true;
  test_inclusionFINAL(3, ens_tc[3], ens_tc, flag);
  EXPECT_TRUE(flag) << "a flag passed in as true stays true";
  ASSERT_EQ(ens_tc.size(), 8u);
  EXPECT_EQ(ens_tc[3], c);
  // Removing position 7 moves the last filler from 8 to 7, while position 3, before the gap, does
  // not move.
  EXPECT_EQ(ens_tc[7], filler(8));
  ens_tc.clear();
}

TEST(SelectionTest, SizeAwareInclusionIgnoresFourthSetAndOwnPosition) {
  const TriConcept c = make_concept({1}, {2}, {3}, {4});
  struct Case {
    List list;
    bool flagged;
  } cases[] = {
      {{c}, true},
      {{make_concept({1}, {2}, {3}, {9, 8})}, true},
      {{make_concept({1, 5}, {2}, {3}, {4})}, false},
      {{}, false},
  };
  for (const Case& k : cases) {
    // A match needs equal sizes of users, tags and resources: {1, 5} contains {1} but has two
    // users, so it does not count. Values 9 and 8 against 4 make no difference. No position is
    // passed, so a list holding the candidate itself sets the flag.
    bool flag = false;
    test_inclusionAVECSIZE(c, k.list, flag);
    EXPECT_EQ(flag, k.flagged) << describe(k.list);
  }
}

TEST(SelectionTest, SelectsThresholdReachingClosedConceptsOnce) {
  for (auto select : {select_results, reference::select_results}) {
    reset_store();
    minsupp_u = 2;
    minsupp_t = 1;
    minsupp_r = 1;
    minsupp_d = 1;
    ens_tc = {
        make_concept({1}, {1}, {1}, {1}),           // below minsupp_u
        make_concept({1, 2}, {1}, {1}, {1}),        // inside the next one
        make_concept({1, 2, 3}, {1}, {1}, {1}),     // written
        make_concept({3, 2, 1}, {1}, {1}, {1}),     // equal copy: dropped
        make_concept({-3, 4}, {1, 2}, {6}, {-1}),   // exactly at thresholds
    };
    select();
    // Of the equal pair {1, 2, 3} and {3, 2, 1} the first is written. {-3, 4} has exactly the two
    // users required, so the threshold is inclusive.
    EXPECT_EQ(ens_tc2, (List{make_concept({1, 2, 3}, {1}, {1}, {1}),
                             make_concept({-3, 4}, {1, 2}, {6}, {-1})}));
  }
  reset_store();
}
