#include "prepared_set/timestamp.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct BucketCase {
  const char* text;
  TimeGrain grain;
  const char* label;  // nullptr: the text must be refused
  BareNumber bare_number = BareNumber::kDate;
};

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
    {"0", TimeGrain::kHour, "1970-01-01T00", BareNumber::kEpochSeconds},
    {"1709312400", TimeGrain::kHour, "2024-03-01T17", BareNumber::kEpochSeconds},
    {"+1709312400.75", TimeGrain::kHour, "2024-03-01T17", BareNumber::kEpochSeconds},
    {"-1", TimeGrain::kDay, "1969-12-31", BareNumber::kEpochSeconds},
    {"-0.5", TimeGrain::kHour, "1969-12-31T23", BareNumber::kEpochSeconds},
    {"-86400", TimeGrain::kDay, "1969-12-31", BareNumber::kEpochSeconds},
    {"-86400.1", TimeGrain::kDay, "1969-12-30", BareNumber::kEpochSeconds},
    {"-0", TimeGrain::kDay, "1970-01-01", BareNumber::kEpochSeconds},
    {"1704067199", TimeGrain::kWeek, "2023-W52", BareNumber::kEpochSeconds},
    // Bare numbers without epoch seconds: a year, or a basic ISO date.
    {"2023", TimeGrain::kDay, "2023-01-01"},
    {"0999", TimeGrain::kYear, "0999"},
    {"20230314", TimeGrain::kDay, "2023-03-14"},
    {"20240229", TimeGrain::kDay, "2024-02-29"},
    {"2023", TimeGrain::kDay, "1970-01-01", BareNumber::kEpochSeconds},
    {"20230314", TimeGrain::kDay, "1970-08-23", BareNumber::kEpochSeconds},
    // More ISO forms: a year and month; a blank before the offset; hours
    // alone in the offset.
    {"2023-03", TimeGrain::kDay, "2023-03-01"},
    {"2023-03-14 10:00:00 +0100", TimeGrain::kHour, "2023-03-14T09"},
    {"2023-03-14T00:30 -01:00", TimeGrain::kDay, "2023-03-14"},
    {"2023-03-14T00:30:00 Z", TimeGrain::kHour, "2023-03-14T00"},
    {"2023-03-14T00:30+01", TimeGrain::kDay, "2023-03-13"},
    // RFC 2822, with or without the day name, zones by name.
    {"Tue, 14 Mar 2023 10:00:00 +0100", TimeGrain::kHour, "2023-03-14T09"},
    {"14 Mar 2023 00:30 +0100", TimeGrain::kDay, "2023-03-13"},
    {"Wed,  1 Mar 2023 23:30:00 -0100", TimeGrain::kDay, "2023-03-02"},
    {"wed, 1 mar 2023 23:30:00 GMT", TimeGrain::kHour, "2023-03-01T23"},
    {"Sat, 31 Dec 2022 22:00:00 EST", TimeGrain::kYear, "2023"},
    {"31 Dec 2022 22:00:00 PDT", TimeGrain::kDay, "2023-01-01"},
    {"Mon, 29 Feb 2016 12:00:00 UT", TimeGrain::kDay, "2016-02-29"},
    // RFC 2822 with comments after the zone, as mail and changelogs write
    // them.
    {"Tue, 1 Jul 2003 10:52:37 +0100 (CET)", TimeGrain::kHour, "2003-07-01T09"},
    {"1 Jul 2003 23:52:37 -0100 (a (nested) \\) comment)", TimeGrain::kDay, "2003-07-02"},
    {"1 Jul 2003 10:52:37 GMT(UTC) (again)", TimeGrain::kHour, "2003-07-01T10"},
    // RFC 3339's lower-case separator and zone.
    {"2021-04-01t10:00:00z", TimeGrain::kHour, "2021-04-01T10"},
    {"2021-04-01t23:30:00.5-01:00", TimeGrain::kDay, "2021-04-02"},
    // A leap second stays in the minute, hour, day and year that show it.
    {"2016-12-31T23:59:60Z", TimeGrain::kYear, "2016"},
    {"2016-12-31T23:59:60.9Z", TimeGrain::kDay, "2016-12-31"},
    {"2015-06-30 23:59:60", TimeGrain::kHour, "2015-06-30T23"},
    {"Sat, 31 Dec 2016 23:59:60 +0000", TimeGrain::kDay, "2016-12-31"},
    // Refused.
    {"2023-02-29", TimeGrain::kDay, nullptr},
    {"2024-13-01", TimeGrain::kDay, nullptr},
    {"2024-00-10", TimeGrain::kDay, nullptr},
    {"2024-03-01T24:00", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:60", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00:61", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:60:60", TimeGrain::kDay, nullptr},
    {"2024-03-01T10:00:00Zz", TimeGrain::kDay, nullptr},
    {"2024-03-01tt10:00", TimeGrain::kDay, nullptr},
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
    {"12.", TimeGrain::kDay, nullptr, BareNumber::kEpochSeconds},
    {"1e9", TimeGrain::kDay, nullptr, BareNumber::kEpochSeconds},
    {"9999999999999999999", TimeGrain::kDay, nullptr, BareNumber::kEpochSeconds},
    {"99999999999999", TimeGrain::kDay, nullptr, BareNumber::kEpochSeconds},  // past 9999
    {"-62167219201", TimeGrain::kDay, nullptr, BareNumber::kEpochSeconds},  // before year 0
    // Bare numbers that are neither a year nor a date, without epoch
    // seconds: refused rather than guessed.
    {"1709312400", TimeGrain::kDay, nullptr},
    {"0", TimeGrain::kDay, nullptr},
    {"-1", TimeGrain::kDay, nullptr},
    {"202303", TimeGrain::kDay, nullptr},
    {"2023.5", TimeGrain::kDay, nullptr},
    {"+2023", TimeGrain::kDay, nullptr},
    {"20230230", TimeGrain::kDay, nullptr},
    {"20231301", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00+01:", TimeGrain::kDay, nullptr},
    {"2024-03-01T12:00  +01:00", TimeGrain::kDay, nullptr},
    {"2024-03-01 +01:00", TimeGrain::kDay, nullptr},
    {"2023-3", TimeGrain::kDay, nullptr},
    {"2023-03-", TimeGrain::kDay, nullptr},
    // RFC 2822 that does not hold together.
    {"Wed, 14 Mar 2023 10:00:00 +0100", TimeGrain::kDay, nullptr},  // a Tuesday
    {"Tue 14 Mar 2023 10:00:00 +0100", TimeGrain::kDay, nullptr},
    {"14 Mar 23 10:00:00 +0100", TimeGrain::kDay, nullptr},
    {"14 March 2023 10:00:00 +0100", TimeGrain::kDay, nullptr},
    {"30 Feb 2023 10:00:00 +0100", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 CET", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +01:00", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 25:00:00 +0100", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +0100 ", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +0100 (CET", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +0100 (CET) ", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +0100 CET", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 +0100 (a \\)", TimeGrain::kDay, nullptr},
    {"14 Mar 2023 10:00:00 (CET)", TimeGrain::kDay, nullptr},
    {"2023-03-14T10:00:00Z (CET)", TimeGrain::kDay, nullptr},
};

TEST(TimestampTest, BucketsATableOfTimestamps) {
  for (const BucketCase& c : kBucketCases) {
    SCOPED_TRACE(c.text);
    const std::optional<int64_t> instant = parse_timestamp(c.text, c.bare_number);
    std::optional<std::string> label;
    if (instant) label = bucket_label(*instant, c.grain);
    if (c.label == nullptr) {
      EXPECT_FALSE(label.has_value()) << *label;
    } else {
      ASSERT_TRUE(label.has_value());
      EXPECT_EQ(*label, c.label);
    }
  }
}

// The instants of the forms that differ only in spelling: a leap second is
// the second before the next minute, comments and case change nothing.
TEST(TimestampTest, SpellingsOfOneInstantAgree) {
  const struct {
    const char* text;
    const char* same_as;
  } cases[] = {
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59Z"},
      {"2016-12-31t23:59:60.999z", "2016-12-31T23:59:59Z"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:59Z"},
      {"Tue, 1 Jul 2003 10:52:37 +0100 (CET)", "2003-07-01T09:52:37Z"},
      {"Tue, 1 Jul 2003 10:52:37 +0100", "2003-07-01T09:52:37Z"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(parse_timestamp(c.text).has_value()) << c.text;
    EXPECT_EQ(parse_timestamp(c.text), parse_timestamp(c.same_as)) << c.text;
  }
}

// Day numbers against a plain count of days from 1970, one day at a time,
// over leap and century years, in both directions.
TEST(TimestampTest, DayLabelsFollowAPlainCalendarWalk) {
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  int y = 1970, m = 1, d = 1;
  for (int64_t day = 0; day < 200 * 366; ++day) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", y, m, d);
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
  y = 1969, m = 12, d = 31;
  for (int64_t day = -1; day > -200 * 366; --day) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", y, m, d);
    ASSERT_EQ(bucket_label(day * 86400, TimeGrain::kDay).value(), expected);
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
    ASSERT_GE(label, previous);
    if (label != previous && !previous.empty()) {
      // A new week always starts on a Monday (1970-01-05 was one).
      ASSERT_EQ(((day - 4) % 7 + 7) % 7, 0) << label;
    }
    previous = label;
  }
}

// A user whose date does not parse reads what would.
// Codes count periods: every bucket between two instants, empty or not,
// once, in time order, whatever the lengths of months and ISO years.
TEST(TimestampTest, BucketsBetweenTwoInstantsAreEveryPeriod) {
  const auto at = [](const char* text) { return *parse_timestamp(text); };
  const struct {
    const char* first;
    const char* last;
    TimeGrain grain;
    std::vector<std::string> labels;
  } cases[] = {
      {"2019-12-31T23:00Z", "2022-01-01", TimeGrain::kYear, {"2019", "2020", "2021", "2022"}},
      {"2023-01-31", "2023-04-01", TimeGrain::kMonth, {"2023-01", "2023-02", "2023-03", "2023-04"}},
      {"2020-12-20", "2021-01-05", TimeGrain::kWeek, {"2020-W51", "2020-W52", "2020-W53", "2021-W01"}},
      {"2024-02-28T23:59Z", "2024-03-01", TimeGrain::kDay, {"2024-02-28", "2024-02-29", "2024-03-01"}},
      {"2024-03-01T22:30Z", "2024-03-02T01:00Z", TimeGrain::kHour,
       {"2024-03-01T22", "2024-03-01T23", "2024-03-02T00", "2024-03-02T01"}},
      {"2024-03-01T10:00Z", "2024-03-01T10:59Z", TimeGrain::kHour, {"2024-03-01T10"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bucket_labels_between(at(c.first), at(c.last), c.grain, 100), c.labels) << c.first;
  }
  // A span past the limit is refused rather than listed.
  EXPECT_EQ(bucket_labels_between(at("2000-01-01"), at("2000-01-05"), TimeGrain::kDay, 4), std::nullopt);
  EXPECT_EQ(bucket_labels_between(at("2000-01-01"), at("2000-01-04"), TimeGrain::kDay, 4)->size(), 4u);
}

// The count of periods, made without listing them, is the length of the
// list, for pairs of instants across month, year and ISO-year boundaries.
TEST(TimestampTest, PeriodsAreCountedAsListed) {
  const auto at = [](const char* text) { return *parse_timestamp(text); };
  const char* const instants[] = {"1969-12-31T23:59:59Z", "1970-01-01", "2020-12-31T23:00Z", "2021-01-03",
                                  "2021-01-04", "2024-02-29T12:00Z", "2026-12-31", "0001-01-01",
                                  "0000-01-01"};
  for (TimeGrain grain : {TimeGrain::kYear, TimeGrain::kMonth, TimeGrain::kWeek, TimeGrain::kDay,
                          TimeGrain::kHour}) {
    for (const char* a : instants) {
      for (const char* b : instants) {
        // The ends of a span are instants with a label (0000-01-01 lies in
        // week 52 of year -1, which has none).
        if (at(a) > at(b) || !bucket_label(at(a), grain) || !bucket_label(at(b), grain)) continue;
        // Hours over two thousand years would list 17 million labels (a
        // minute of the suite, many under the sanitizers): the days of the
        // same spans check the calendar, and shorter spans the hours.
        if (grain == TimeGrain::kHour && periods_between(at(a), at(b), grain) > 2'000'000) continue;
        const auto listed = bucket_labels_between(at(a), at(b), grain, 30'000'000);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(periods_between(at(a), at(b), grain), listed->size()) << a << " " << b;
      }
    }
  }
}

TEST(TimestampTest, PeriodCodingIsRefusedPastItsLimit) {
  TimeSpan span;
  EXPECT_TRUE(code_periods(span, TimeGrain::kDay, 1, nullptr, "--time", "-").labels.empty());
  span.take(*parse_timestamp("2024-03-03"), "2024-03-03", 0, 7);
  span.take(*parse_timestamp("2024-03-01T10:00Z"), "2024-03-01T10:00Z", 1, 3);
  span.take(*parse_timestamp("2024-03-02"), "2024-03-02", 0, 9);
  const auto where = [](const SpanEnd& end) { return std::to_string(end.source) + ":" + std::to_string(end.line); };
  const PeriodCoding within = code_periods(span, TimeGrain::kDay, 3, where, "--time", "--max-periods N");
  EXPECT_EQ(within.labels, (std::vector<std::string>{"2024-03-01", "2024-03-02", "2024-03-03"}));
  EXPECT_EQ(within.refusal, "");
  const PeriodCoding past = code_periods(span, TimeGrain::kHour, 38, where, "--time", "--max-periods N");
  EXPECT_TRUE(past.labels.empty());
  EXPECT_EQ(past.refusal,
            "the timestamps span 39 periods of hour, more than 38: the earliest '2024-03-01T10:00Z' (1:3), "
            "the latest '2024-03-03' (0:7); choose a coarser --time, or allow more with --max-periods N");
}

TEST(TimestampTest, AcceptedFormsNameEveryKind) {
  const std::string dates = accepted_timestamp_forms(BareNumber::kDate, "--epoch");
  for (const char* form : {"2023;", "2023-03;", "2023-03-14;", "20230314;", "2023-03-14T10:00",
                           "+01:00", "Tue, 14 Mar 2023 10:00:00 +0100", "need --epoch"}) {
    EXPECT_NE(dates.find(form), std::string::npos) << form;
  }
  const std::string epoch = accepted_timestamp_forms(BareNumber::kEpochSeconds, "--epoch");
  EXPECT_EQ(epoch.find("--epoch"), std::string::npos);
  EXPECT_NE(epoch.find("epoch seconds (1678784400)"), std::string::npos);
}

TEST(TimestampTest, GrainNames) {
  EXPECT_EQ(parse_time_grain("week"), TimeGrain::kWeek);
  EXPECT_EQ(parse_time_grain("hour"), TimeGrain::kHour);
  EXPECT_EQ(parse_time_grain("Week"), std::nullopt);
  EXPECT_EQ(parse_time_grain("minute"), std::nullopt);
}

}  // namespace
