/*
 * Checks a list whose empty state takes no more room than one pointer and whose copies own their
 * elements: changing or clearing a copy leaves the source as it was.
 */
#include "pipeline/internals/optional_list.h"

#include <string>

#include <gtest/gtest.h>

TEST(OptionalListTest, EmptyCostsAPointerAndCopiesAreDeep) {
  static_assert(sizeof(OptionalList<std::string>) == sizeof(void*));
  OptionalList<std::string> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  const OptionalList<std::string> empty_copy = list;
  EXPECT_TRUE(empty_copy.empty());

  list.push_back("a");
  list.push_back("b");
  OptionalList<std::string> copy = list;
  copy[0] = "changed";
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(copy.size(), 2u);
  std::string joined;
  // The cast selects the const begin and end, which a plain loop over `copy` would not use.
  for (const std::string& s : static_cast<const OptionalList<std::string>&>(copy)) joined += s;
  EXPECT_EQ(joined, "changedb");
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(list.size(), 2u);
}
