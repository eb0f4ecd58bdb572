/*
 * Marks identifiers both inside and outside the universe {4, 8} the marks are built from; clearing
 * must forget both kinds, here 4 and 99.
 */
#include "pipeline/internals/identifier_marks.h"

#include <gtest/gtest.h>

#include "test_support.h"

TEST(IdentifierMarksTest, IdentifierMarksInsideAndOutsideTheUniverse) {
  IdentifierMarks marks({make_concept({}, {4, 8}, {}, {})}, &TriConcept::T);
  marks.assign({4});
  EXPECT_TRUE(marks.contains(4));
  EXPECT_FALSE(marks.contains(8));
  EXPECT_TRUE(marks.insert(99));
  EXPECT_FALSE(marks.insert(99));
  EXPECT_TRUE(marks.contains(99));
  marks.clear();
  EXPECT_FALSE(marks.contains(4));
  EXPECT_FALSE(marks.contains(99));
}
