// The one integer grammar, in both its forms, and where each reader of the
// project puts it to use.

#include "common/integer_text.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_from_text.h"

#include "run_common/base_reader.h"
#include "run_common/command_line.h"
#include "utilities/line_fields.h"

namespace {

struct Case {
  const char* text;
  int digits_end;  // where the integer ends; -1: no integer there
  bool written;    // valid in the written form
  bool canonical;  // valid in the canonical form
  int32_t value;
};

const std::vector<Case> kCases = {
    {"0", 1, true, true, 0},
    {"42", 2, true, true, 42},
    {"-7", 2, true, true, -7},
    {"+4", 2, true, false, 4},
    {"007", 3, true, false, 7},
    {"-0", 2, true, false, 0},
    {"2147483647", 10, true, true, INT32_MAX},
    {"-2147483648", 11, true, true, INT32_MIN},
    {"2147483648", 10, false, false, 0},
    {"-2147483649", 11, false, false, 0},
    {"99999999999999999999999999", 26, false, false, 0},
    {"1-2-3-4", 1, true, true, 1},
    {"1.5e3", 1, true, true, 1},
    {"12, ", 2, true, true, 12},
    {"-", -1, false, false, 0},
    {"+", -1, false, false, 0},
    {"- 1", -1, false, false, 0},
    {"abc", -1, false, false, 0},
    {"", -1, false, false, 0},
};

TEST(IntegerTextTest, BothFormsOnOneTable) {
  for (const Case& c : kCases) {
    for (IntegerForm form : {IntegerForm::kWritten, IntegerForm::kCanonical}) {
      const bool canonical = form == IntegerForm::kCanonical;
      SCOPED_TRACE(std::string("\"") + c.text + (canonical ? "\" canonical" : "\" written"));
      const char* end = c.text + std::strlen(c.text);
      const IntegerText got = read_integer(c.text, end, form);
      // A '+' does not start a canonical integer at all.
      const bool starts = c.digits_end >= 0 && !(canonical && c.text[0] == '+');
      ASSERT_EQ(got.end != nullptr, starts);
      if (!starts) continue;
      EXPECT_EQ(got.end - c.text, c.digits_end);
      const bool valid = canonical ? c.canonical : c.written;
      EXPECT_EQ(got.valid, valid);
      if (valid) {
        EXPECT_EQ(got.value, c.value);
      }
    }
  }
}

// Every reader takes the integer the same way; only what may end it differs
// (a blank in a base line, anything for "%d" and the thresholds).
TEST(IntegerTextTest, EveryReaderAgrees) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const char* end = c.text + std::strlen(c.text);
    const bool whole = c.digits_end == static_cast<int>(std::strlen(c.text));

    int32_t fields[4] = {};
    const std::string line = std::string(c.text) + " 1 1 1";
    const bool base_takes = parse_base_line(line, fields) == LineKind::kTransaction;
    EXPECT_EQ(base_takes, c.written && whole) << line;
    if (base_takes) {
      EXPECT_EQ(fields[0], c.value);
    }

    const char* p = c.text;
    int32_t scanned = 0;
    const bool scan_takes = scan_int32(p, end, scanned);
    EXPECT_EQ(scan_takes, c.digits_end >= 0 && c.written);
    if (scan_takes) {
      EXPECT_EQ(scanned, c.value);
    }

    int32_t threshold = -1;
    const bool in_range = parse_threshold(c.text, threshold);
    EXPECT_EQ(in_range, c.digits_end < 0 || c.written);
    if (in_range && c.digits_end >= 0) {
      EXPECT_EQ(threshold, c.value);
    }
  }
}

}  // namespace
