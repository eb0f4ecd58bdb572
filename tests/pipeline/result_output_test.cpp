/*
 * Checks the text written for one concept and the closing summary, byte for byte where the whole
 * string is compared. The summary depends on a global switch between UTF-8 and Latin-1, so it is
 * captured once under each setting.
 */
#include "pipeline/result_output.h"

#include <gtest/gtest.h>

#include "run_common/text.h"
#include "test_support.h"

TEST(ResultOutputTest, RecordFormat) {
  // Identifiers keep their stored order, 17 before 3, and the separator follows the last one too.
  EXPECT_EQ(format_record(make_concept({4, 9}, {2}, {17, 3}, {1})),
            "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }");
  EXPECT_EQ(format_record(make_concept({-3}, {INT32_MIN}, {INT32_MAX}, {0})),
            "\nU = {-3, },  T = {-2147483648, },  R = {2147483647, },  D = {0, }");
}

TEST(ResultOutputTest, SummaryInBothCharacterSets) {
  // The switch must be set before the capture, since it decides whether the accented letter comes
  // out as the two bytes C3 A9 or the single byte E9.
  set_console_utf8(true);
  const std::string utf8 = capture_stdout([] { print_summary(2.0f, 3); });
  set_console_utf8(false);
  const std::string latin1 = capture_stdout([] { print_summary(123.4567f, 0); });
  EXPECT_EQ(utf8,
            "\n\n\nTime : 2 secondes"
            "\n\n**********Nombre de tri-concepts fr\xC3\xA9quents extraits =  3 \n"
            "-----------------------------------\n"
            "\n\n**********Nombre de tri-concepts FAUX =  0 \n-----------------------------------\n"
            "\n\n**********Nombre de tri-sets fr\xC3\xA9quents =  0 \n"
            "-----------------------------------\n"
            "\n\t\tAppuyez sur une touche pour MoveOn\n\t\tAppuyez sur une touche pour MoveOn");
  // The time shows six significant digits, so 123.4567 is rounded to 123.457 and 2.0 prints as 2.
  EXPECT_NE(latin1.find("Time : 123.457 secondes"), std::string::npos) << latin1;
  EXPECT_NE(latin1.find("tri-concepts fr\xE9quents extraits =  0 \n"), std::string::npos);
}
