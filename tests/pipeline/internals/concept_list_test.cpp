/*
 * Removes concepts from a list by one flag per position and checks that the survivors keep their
 * order and their contents.
 */
#include "pipeline/internals/concept_list.h"

#include <gtest/gtest.h>

#include "test_support.h"

TEST(ConceptListTest, KeepAliveKeepsTheSurvivorsInOrder) {
  struct Case {
    const char* name;
    std::vector<char> alive;
    std::vector<int32_t> kept_users;
  } cases[] = {
      {"all", {1, 1, 1, 1}, {0, 1, 2, 3}},
      {"none", {0, 0, 0, 0}, {}},
      {"first and last go", {0, 1, 1, 0}, {1, 2}},
      {"every other", {1, 0, 1, 0}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<TriConcept> list;
    // The user is repeated as the first tag, so a survivor that received another concept's tags
    // would be noticed.
    for (int32_t u = 0; u < 4; ++u) list.push_back(make_concept({u}, {u, 9}, {1}, {2}));
    keep_alive(list, c.alive);
    std::vector<int32_t> users;
    for (const TriConcept& k : list) {
      users.push_back(k.U[0]);
      EXPECT_EQ(k.T, (IdSet{k.U[0], 9})) << c.name << ": a survivor keeps its own sets";
    }
    EXPECT_EQ(users, c.kept_users) << c.name;
  }
}
