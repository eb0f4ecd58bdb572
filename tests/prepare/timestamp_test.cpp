/*
 * Checks the way from text to bucket label: parse_timestamp turns text into seconds since 1970 in
 * UTC, and bucket_label names the year, month, week, day or hour holding that instant. Both return
 * an optional, and the table accepts an empty result from either step as a refusal. The calendar
 * arithmetic is checked apart from the table, against a day-by-day walk and against the string
 * order of week labels.
 */
#include "prepare/timestamp.h"

#include <gtest/gtest.h>

namespace {

struct BucketCase {
  const char* text;
  TimeGrain grain;
  const char* label;  // nullptr: the text must be refused
};

// Offsets are applied before the bucket is chosen: 23:30 on 2023-12-31 at -02:00 is 01:30 UTC on
// 2024-01-01, so the year is 2024. Fractions round down, also below zero: -0.5 falls in the last
// hour of 1969, and -86400.1 in 1969-12-30 although -86400 is the start of 1969-12-31. An ISO week
// belongs to the year of its Thursday, so Sunday 2021-01-03 is in 2020-W53.
const BucketCase kBucketCases[] = {
    // Plain dates and date-times, in UTC.
    {"2024-03-01", TimeGrain::kDay, "2024-03-01"},
    {"2024-03-01T17:05", TimeGrain::kHour, "2024-03-01T17"},
    {"2024-03-01 17:05:09", TimeGrain::kHour, "2024-03-01T17"},
    {"2024-03-01T17:05:09.999999", TimeGrain::kHour, "2024-03-01T17"},
    {"2024-03-01T17:05:09,5Z", TimeGrain::kMonth, "2024-03"},
    {"2024-02-29", TimeGrain::kDay, "2024-02-29"},
    // Offsets that cross a day, a month and a year boundary.
    {"2023-12-31T23:30:00-02:00", TimeGrain::kYear, "2024"},
    {"2023-12-31T23:30-0200", TimeGrain::kDay, "2024-01-01"},
    {"2024-01-01T01:00:00+02:00", TimeGrain::kYear, "2023"},
    {"2024-03-01T00:30+01:00", TimeGrain::kMonth, "2024-02"},
    {"2024-03-01T05:45+05:45", TimeGrain::kHour, "2024-03-01T00"},
    // ISO week-numbering years.
    {"2021-01-03", TimeGrain::kWeek, "2020-W53"},
    {"2021-01-04", TimeGrain::kWeek, "2021-W01"},
    {"2024-12-30", TimeGrain::kWeek, "2025-W01"},
    {"2024-12-29", TimeGrain::kWeek, "2024-W52"},
    {"2024-02-29", TimeGrain::kWeek, "2024-W09"},
    {"2026-12-31T23:00-05:00", TimeGrain::kWeek, "2026-W53"},
    // Epoch seconds, fractions, signs.
    {"0", TimeGrain::kHour, "1970-01-01T00"},
    {"1709312400", TimeGrain::kHour, "2024-03-01T17"},
    {"+1709312400.75", TimeGrain::kHour, "2024-03-01T17"},
    {"-1", TimeGrain::kDay, "1969-12-31"},
    {"-0.5", TimeGrain::kHour, "1969-12-31T23"},
    {"-86400", TimeGrain::kDay, "1969-12-31"},
    {"-86400.1", TimeGrain::kDay, "1969-12-30"},
    {"-0", TimeGrain::kDay, "1970-01-01"},
    {"1704067199", TimeGrain::kWeek, "2023-W52"},
    // Refused.
    {"2023-02-29", TimeGrain::kDay, nullptr},
    {"2024-13-01", TimeGrain::kDay, nullptr},
    {"2024-00-10", TimeGrain::kDay, nullptr},
    {"2024-03-01T24:00", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:60", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00:60", TimeGrain::kDay, nullptr},
    {"2024-03-01T12", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00:00.", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00+2", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00+24:00", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00Z ", TimeGrain::kDay, nullptr},
    {" 2024-03-01", TimeGrain::kDay, nullptr},
    {"2024-3-1", TimeGrain::kDay, nullptr},
    {"2024/03/01", TimeGrain::kDay, nullptr},
    {"", TimeGrain::kDay, nullptr},
    {"-", TimeGrain::kDay, nullptr},
    {"12.", TimeGrain::kDay, nullptr},
    {"1e9", TimeGrain::kDay, nullptr},
    {"9999999999999999999", TimeGrain::kDay, nullptr},
    {"99999999999999", TimeGrain::kDay, nullptr},  // past year 9999
    {"-62167219201", TimeGrain::kDay, nullptr},    // before year 0
};

TEST(TimestampTest, BucketsATableOfTimestamps) {
  for (const BucketCase& c : kBucketCases) {
    SCOPED_TRACE(c.text);
    const std::optional<int64_t> instant = parse_timestamp(c.text);
    std::optional<std::string> label;
    if (instant) label = bucket_label(*instant, c.grain);
    if (c.label == nullptr) {
      // The label is streamed only when the check fails, which is just when it has a value to
      // dereference.
      EXPECT_FALSE(label.has_value()) << *label;
    } else {
      ASSERT_TRUE(label.has_value());
      EXPECT_EQ(*label, c.label);
    }
  }
}

// Day numbers against a plain count of days from 1970, one day at a time,
// over leap and century years, in both directions.
TEST(TimestampTest, DayLabelsFollowAPlainCalendarWalk) {
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  int y = 1970, m = 1, d = 1;
  // 73,200 days reach into 2170 and pass 2000, a leap year, and 2100, which is not. The walk back
  // reaches into 1769 and passes 1900 and 1800, neither of them leap.
  for (int64_t day = 0; day < 200 * 366; ++day) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", y, m, d);
    // One hour into the day must give the same label as midnight, while parsing the bare date
    // below gives midnight itself.
    ASSERT_EQ(bucket_label(day * 86400 + 3600, TimeGrain::kDay).value(), expected);
    ASSERT_EQ(parse_timestamp(expected).value(), day * 86400);
    const int length = kDaysIn[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    if (++d > length) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // Day -1 is the day before the epoch, so the second walk starts afresh from there.
  y = 1969, m = 12, d = 31;
  for (int64_t day = -1; day > -200 * 366; --day) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", y, m, d);
    ASSERT_EQ(bucket_label(day * 86400, TimeGrain::kDay).value(), expected);
    // The month steps back before its length is looked up: from 1 March 1968, d reaches 0, m
    // becomes 2 and d becomes 29.
    if (--d == 0) {
      if (--m == 0) {
        m = 12;
        --y;
      }
      d = kDaysIn[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    }
  }
}

TEST(TimestampTest, WeekLabelsSortInTimeOrder) {
  std::string previous;
  for (int64_t day = -3000; day < 30000; ++day) {
    const std::string label = bucket_label(day * 86400, TimeGrain::kWeek).value();
    // Plain string comparison follows time because the year has four digits and the week two,
    // zero-padded. Equality is allowed as the seven days of a week share a label.
    ASSERT_GE(label, previous);
    // The first day has no predecessor and may fall in mid-week, so it is skipped. Adding 7 in the
    // check keeps the remainder from going negative: day -3, a Monday, gives 0.
    if (label != previous && !previous.empty()) {
      // A new week always starts on a Monday (1970-01-05 was one).
      ASSERT_EQ(((day - 4) % 7 + 7) % 7, 0) << label;
    }
    previous = label;
  }
}

// Names must match exactly, case included; others give nullopt.
TEST(TimestampTest, GrainNames) {
  EXPECT_EQ(parse_time_grain("week"), TimeGrain::kWeek);
  EXPECT_EQ(parse_time_grain("hour"), TimeGrain::kHour);
  EXPECT_EQ(parse_time_grain("Week"), std::nullopt);
  EXPECT_EQ(parse_time_grain("minute"), std::nullopt);
}

}  // namespace
