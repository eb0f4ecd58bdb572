/*
 * Runs the tag, resource and fourth phases on small concept lists and compares the exact list they
 * leave, including its order, and in some cases the printed text. Input, result and thresholds
 * pass through globals: a test sets the thresholds, and the helpers fill ens_tc, call one phase
 * through a member pointer and capture its output. The suite is instantiated for the miner and for
 * the reference pipeline, so an expected list has to hold for both alike.
 */
#include "pipeline/phases.h"

#include <gtest/gtest.h>

#include "pipeline/driver.h"
#include "reference_phases.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {

using List = std::vector<TriConcept>;

// One pipeline to run the cases on; the name is what PrintTo shows for it in test output.
struct Implementation {
  const char* name;
  Pipeline pipeline;
};
void PrintTo(const Implementation& i, std::ostream* os) { *os << i.name; }

// Every phase case runs against the miner and against the literal reference.
class PhasesTest : public testing::TestWithParam<Implementation> {
 protected:
  // The phases work on globals, so without a reset on both sides a case could see concepts or
  // thresholds left by another.
  void SetUp() override { reset_store(); }
  void TearDown() override { reset_store(); }

  void set_thresholds(int32_t u, int32_t t, int32_t r, int32_t d) {
    minsupp_u = u;
    minsupp_t = t;
    minsupp_r = r;
    minsupp_d = d;
  }

  // Runs one phase on `input` and returns what it printed.
  std::string run(void (*Pipeline::*phase)(), const List& input) {
    // The phase rewrites ens_tc in place, so the copy keeps the caller's input intact, and tests
    // read the result from ens_tc afterwards. Thresholds must be set before this call.
    ens_tc = input;
    return capture_stdout([&] { (GetParam().pipeline.*phase)(); });
  }
  std::string tags(const List& input) { return run(&Pipeline::tag_phase, input); }
  std::string resources(const List& input) { return run(&Pipeline::resource_phase, input); }
  std::string values(const List& input) { return run(&Pipeline::fourth_phase, input); }
};

TEST_P(PhasesTest, TagPhaseWorkedExample) {
  set_thresholds(2, 2, 2, 2);
  // With 30 base lines the tail margin is 3, so of eight concepts the first five are pivots. The
  // two {7, 8} merge because the first of them stands at position 4, while the two {8, 9}, at 6
  // and 7, stay apart.
  ijk = 30;
  const std::string out = tags({
      make_concept({1, 2, 3}, {10}, {1}, {1}),
      make_concept({1, 2, 3}, {11}, {1}, {1}),
      make_concept({1, 2}, {12}, {1}, {1}),
      make_concept({2, 3, 4}, {13}, {1}, {1}),
      make_concept({7, 8}, {14}, {2}, {1}),
      make_concept({7, 8}, {15}, {2}, {1}),
      make_concept({8, 9}, {16}, {3}, {1}),
      make_concept({8, 9}, {17}, {3}, {1}),
  });
  EXPECT_EQ(out, "\nExtraction de TS...8\n");
  // {1, 2} lies inside {1, 2, 3} and gains 10 and 11 behind its own 12. {1, 2, 3} and {2, 3, 4}
  // share two users, enough for the new concept {2, 3} at the end with tags 10, 11 and 13. {1, 2}
  // and {2, 3, 4} share user 2 alone and give none.
  EXPECT_EQ(ens_tc, (List{
                        make_concept({1, 2, 3}, {10, 11}, {1}, {1}),
                        make_concept({1, 2}, {12, 10, 11}, {1}, {1}),
                        make_concept({2, 3, 4}, {13}, {1}, {1}),
                        make_concept({7, 8}, {14, 15}, {2}, {1}),
                        make_concept({8, 9}, {16}, {3}, {1}),
                        make_concept({8, 9}, {17}, {3}, {1}),
                        make_concept({2, 3}, {10, 11, 13}, {1}, {1}),
                    }))
      << describe(ens_tc);
  EXPECT_TRUE(indices_ts.empty());
}

TEST_P(PhasesTest, TagPhaseTailMarginFollowsBaseSize) {
  set_thresholds(1, 1, 1, 1);
  // Five concepts of one block with equal users: with a margin of 3 the
  // first two pivots merge their neighbours; with 50 nothing is a pivot.
  List input;
  for (int32_t tag = 1; tag <= 5; ++tag) input.push_back(make_concept({1}, {tag}, {9}, {9}));
  ijk = 199;
  tags(input);
  EXPECT_EQ(ens_tc, (List{make_concept({1}, {1, 2, 3, 4, 5}, {9}, {9})})) << describe(ens_tc);
  // At 200 lines the margin goes from 3 to 50. Five concepts then leave no pivot and come out
  // unchanged, where 199 lines gave 5 - 3 = 2 pivots.
  ijk = 200;
  EXPECT_EQ(tags(input), "\nExtraction de TS...5\n");
  EXPECT_EQ(ens_tc, input);
}

TEST_P(PhasesTest, TagPhaseSmallListsAndOverlaps) {
  set_thresholds(2, 1, 1, 1);
  // Ten base lines give a margin of 3. The longer list below therefore has 7 - 3 = 4 pivots, and
  // its three {5, 6} concepts fill the tail.
  ijk = 10;
  // At most tail_margin concepts: no step at all.
  const List three = {make_concept({1, 2}, {1}, {9}, {9}), make_concept({1, 2}, {2}, {9}, {9}),
                      make_concept({1, 2}, {3}, {9}, {9})};
  EXPECT_EQ(tags(three), "\nExtraction de TS...3\n");
  EXPECT_EQ(ens_tc, three);
  EXPECT_EQ(tags({}), "\nExtraction de TS...0\n");

  // A pivot strictly inside a neighbour gains its tags and the neighbour
  // stays; overlaps of exactly minsupp_u users give a candidate, fewer give
  // none; the second pass completes candidates, not the concepts they meet.
  tags({
      make_concept({1, 2}, {1}, {9}, {9}),
      make_concept({1, 2, 3}, {2}, {9}, {9}),
      make_concept({2, 3, 4}, {3}, {9}, {9}),
      make_concept({1, 3, 5}, {4}, {9}, {9}),
      make_concept({5, 6}, {5}, {8}, {8}),
      make_concept({5, 6}, {6}, {7}, {7}),
      make_concept({5, 6}, {7}, {6}, {6}),
  });
  // {1, 2} gains tag 2 from {1, 2, 3}. The overlaps {2, 3} and {1, 3} reach minsupp_u = 2 and
  // become the last two concepts; {2, 3, 4} and {1, 3, 5} share user 3 alone, which is too few.
  EXPECT_EQ(ens_tc, (List{
                        make_concept({1, 2}, {1, 2}, {9}, {9}),
                        make_concept({1, 2, 3}, {2}, {9}, {9}),
                        make_concept({2, 3, 4}, {3}, {9}, {9}),
                        make_concept({1, 3, 5}, {4}, {9}, {9}),
                        make_concept({5, 6}, {5}, {8}, {8}),
                        make_concept({5, 6}, {6}, {7}, {7}),
                        make_concept({5, 6}, {7}, {6}, {6}),
                        make_concept({2, 3}, {2, 3}, {9}, {9}),
                        make_concept({1, 3}, {2, 4}, {9}, {9}),
                    }))
      << describe(ens_tc);
}

TEST_P(PhasesTest, InclusionTestsOfNewConcepts) {
  const List list = {make_concept({1, 2, 3}, {5}, {10, 11}, {7})};
  struct Case {
    TriConcept candidate;
    bool by_users_resources_values;
    bool by_all_four;
  } cases[] = {
      {make_concept({2, 1}, {5}, {10}, {7}), true, true},
      {make_concept({2, 1}, {6}, {10}, {7}), true, false},
      {make_concept({1, 4}, {5}, {10}, {7}), false, false},
      {make_concept({1}, {5}, {12}, {7}), false, false},
      {make_concept({1}, {5}, {10}, {8}), false, false},
  };
  for (const Case& c : cases) {
    bool found = false;
    // test_inclusion leaves the tags out and test_inclusionRS compares all four sets, so tag 6
    // against {5} splits them. Neither clears the flag, which is why the caller does so first.
    test_inclusion(c.candidate, list, found);
    EXPECT_EQ(found, c.by_users_resources_values) << describe(c.candidate);
    found = false;
    test_inclusionRS(c.candidate, list, found);
    EXPECT_EQ(found, c.by_all_four) << describe(c.candidate);
    found = true;
    test_inclusionRS(c.candidate, {}, found);
    EXPECT_TRUE(found) << "the flag is never set back to false";
  }
}

TEST_P(PhasesTest, ResourcePhaseAbsorbsIntoOne) {
  set_thresholds(1, 1, 1, 1);
  const std::string out = resources({make_concept({1}, {2}, {10}, {3}),
                                     make_concept({1}, {2}, {11}, {3}),
                                     make_concept({1}, {2}, {12}, {3})});
  // The three concepts differ in their resource alone, so the first takes over 11 and 12 and the
  // other two disappear. The printed 3 counts the concepts that came in, the 1 those that are
  // left.
  EXPECT_EQ(ens_tc, (List{make_concept({1}, {2}, {10, 11, 12}, {3})}));
  EXPECT_EQ(out, "\nExtraction de RS...3\n\nNombre de (US,TS,r) = 1\n");
  EXPECT_TRUE(indices_rs.empty());
  EXPECT_EQ(resources({}), "\nExtraction de RS...0\n\nNombre de (US,TS,r) = 0\n");
  EXPECT_EQ(resources({make_concept({1}, {2}, {10}, {3})}),
            "\nExtraction de RS...1\n\nNombre de (US,TS,r) = 1\n");
}

TEST_P(PhasesTest, ResourcePhaseBranches) {
  // A partner whose first resource is new to the pivot, and whose users and tags contain the
  // pivot's, gives its resources to the pivot. In the other cases the common parts may form a
  // combination, appended at the end. Combinations are compared with earlier new concepts but not
  // with the input, so the first case ends with {10, 11} twice.
  struct Case {
    const char* name;
    // In the order users, tags, resources, values, as set_thresholds takes them.
    std::array<int32_t, 4> thresholds;
    List input, output;
  } cases[] = {
      {"first resource already held: combination",
       {2, 1, 1, 1},
       {make_concept({1, 2}, {5}, {10}, {7}), make_concept({1, 2}, {5}, {10, 11}, {7})},
       {make_concept({1, 2}, {5}, {10}, {7}), make_concept({1, 2}, {5}, {10, 11}, {7}),
        make_concept({1, 2}, {5}, {10, 11}, {7})}},
      {"partner with more users gives its resources and stays",
       {1, 1, 1, 1},
       {make_concept({1}, {5}, {10}, {7}), make_concept({1, 2}, {5}, {11, 12}, {7})},
       {make_concept({1}, {5}, {10, 11, 12}, {7}), make_concept({1, 2}, {5}, {11, 12}, {7})}},
      {"common tags below threshold: nothing",
       {1, 2, 1, 1},
       {make_concept({1, 2}, {5, 6}, {10}, {7}), make_concept({1, 3}, {5, 8}, {11}, {7})},
       {make_concept({1, 2}, {5, 6}, {10}, {7}), make_concept({1, 3}, {5, 8}, {11}, {7})}},
      {"combination keeps the order of i, union of R",
       {1, 1, 1, 1},
       {make_concept({3, 1, 2}, {6, 5}, {10, 12}, {8, 7}),
        make_concept({2, 1}, {5, 6}, {11, 10, 13}, {7, 8})},
       {make_concept({3, 1, 2}, {6, 5}, {10, 12}, {8, 7}),
        make_concept({2, 1}, {5, 6}, {11, 10, 13}, {7, 8}),
        make_concept({1, 2}, {6, 5}, {10, 12, 11, 13}, {8, 7})}},
      {"grown R is tested for later partners and starts new concepts",
       {1, 1, 1, 1},
       {make_concept({1}, {5}, {10}, {7}), make_concept({1, 2}, {5}, {11}, {7}),
        make_concept({1, 3}, {5}, {11, 12}, {7})},
       {make_concept({1}, {5}, {10, 11}, {7}), make_concept({1, 2}, {5}, {11}, {7}),
        make_concept({1, 3}, {5}, {11, 12}, {7}), make_concept({1}, {5}, {10, 11, 12}, {7})}},
      {"equal sizes of T and U remove the partner, D sizes aside",
       {1, 1, 1, 2},
       {make_concept({1}, {5}, {10}, {7}), make_concept({1}, {5}, {11}, {7, 8})},
       {make_concept({1}, {5}, {10, 11}, {7})}},
      {"a candidate covered by an earlier new concept is dropped, a larger one kept",
       {1, 1, 1, 1},
       {make_concept({1, 2}, {5, 6}, {10}, {7}), make_concept({1}, {5}, {10, 11}, {7}),
        make_concept({1, 2}, {5, 6}, {10, 11}, {7})},
       {make_concept({1, 2}, {5, 6}, {10}, {7}), make_concept({1}, {5}, {10, 11}, {7}),
        make_concept({1, 2}, {5, 6}, {10, 11}, {7}), make_concept({1}, {5}, {10, 11}, {7}),
        make_concept({1, 2}, {5, 6}, {10, 11}, {7})}},
  };
  for (const Case& c : cases) {
    // In the grown case, {10} takes 11 from the second concept, so the third one, starting with
    // 11, meets a resource already held and yields the combination {10, 11, 12}. In the covered
    // case, the first concept paired with the second and third gives {1} {5} {10, 11} and then the
    // larger concept; the second paired with the third would repeat {1} {5} {10, 11} and is
    // dropped.
    set_thresholds(c.thresholds[0], c.thresholds[1], c.thresholds[2], c.thresholds[3]);
    resources(c.input);
    // In the case that sets D sizes aside, the partner is removed although its value 8 is lost and
    // although the one common value is below the threshold of 2.
    EXPECT_EQ(ens_tc, c.output) << c.name << "\n" << describe(ens_tc);
  }
}

TEST_P(PhasesTest, FourthPhaseAbsorbsAndPurgesEachOnce) {
  set_thresholds(1, 1, 1, 1);
  const std::string out =
      values({make_concept({1}, {2}, {3}, {10}), make_concept({1}, {2}, {3}, {11})});
  EXPECT_EQ(ens_tc, (List{make_concept({1}, {2}, {3}, {10, 11})}));
  EXPECT_EQ(out, "\nExtraction de DS...2\n\nNombre de (US,TS,r) = 1\n");

  // A, B, C, E, F: B absorbed into A, E into C, F alone.
  values({make_concept({1}, {1}, {5}, {1}), make_concept({1}, {1}, {5}, {2}),
          make_concept({2}, {2}, {6}, {3}), make_concept({2}, {2}, {6}, {4}),
          make_concept({3}, {3}, {7}, {5})});
  // The absorbed concepts stand at positions 1 and 3. Erasing 1 first moves E to 2 and F to 3, so
  // a purge that then erased position 3 without allowing for the shift would remove F and leave E.
  EXPECT_EQ(ens_tc, (List{make_concept({1}, {1}, {5}, {1, 2}), make_concept({2}, {2}, {6}, {3, 4}),
                          make_concept({3}, {3}, {7}, {5})}))
      << describe(ens_tc);
  EXPECT_TRUE(indices_ds.empty());
}

TEST_P(PhasesTest, FourthPhaseBranches) {
  set_thresholds(1, 1, 1, 1);
  // A partner with more resources gives its values and stays; a first value
  // already held sends the pair to the combination branch (D the union); a
  // later candidate covered by that new concept is dropped.
  values({make_concept({1}, {2}, {3}, {10}), make_concept({1}, {2}, {3, 4}, {11, 12}),
          make_concept({1}, {2}, {3}, {10, 13})});
  // The first concept takes 11 and 12 from the second, then meets 10 in the third and forms {10,
  // 11, 12, 13}. The second and third combine to the same four values under {1} {2} {3}, which
  // that new concept covers.
  EXPECT_EQ(ens_tc, (List{make_concept({1}, {2}, {3}, {10, 11, 12}),
                          make_concept({1}, {2}, {3, 4}, {11, 12}),
                          make_concept({1}, {2}, {3}, {10, 13}),
                          make_concept({1}, {2}, {3}, {10, 11, 12, 13})}))
      << describe(ens_tc);

  // Resources below minsupp_r: the concept is neither scanned nor removed.
  set_thresholds(1, 1, 2, 1);
  const List small = {make_concept({1}, {2}, {3}, {10}), make_concept({1}, {2}, {3}, {11})};
  // One resource is below the minimum of 2, so values 10 and 11 stay in separate concepts; with
  // all thresholds at 1, the same pair merges in the absorption test above.
  values(small);
  EXPECT_EQ(ens_tc, small);
}

INSTANTIATE_TEST_SUITE_P(BothImplementations, PhasesTest,
                         testing::Values(Implementation{"miner", fast_pipeline()},
                                         Implementation{"reference",
                                                        reference::literal_pipeline()}),
                         CaseName());

}  // namespace
