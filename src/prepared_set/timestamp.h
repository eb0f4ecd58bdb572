#ifndef QUADMINE_PREPARED_SET_TIMESTAMP_H_
#define QUADMINE_PREPARED_SET_TIMESTAMP_H_

// Timestamps of raw records and the time buckets they fall into, all in UTC.
//
// Accepted text, nothing else (no surrounding blanks):
//   - ISO 8601 calendar dates and date-times: YYYY, YYYY-MM, YYYY-MM-DD or
//     the basic YYYYMMDD; the full date optionally followed by `T` (or `t`)
//     or one blank and HH:MM, optionally :SS, optionally a fraction (`.` or
//     `,` and one or more digits), optionally an offset `Z` (or `z`),
//     `+HH:MM`, `+HHMM` or `+HH` (or `-`), which one blank may precede. No
//     offset means UTC; a year or month alone is its first instant. Fields
//     are range-checked (month 1-12, a day that the month has, hour 0-23,
//     minute 0-59, second 0-60, offset up to 23:59).
//   - RFC 2822 (mail, changelogs, version control):
//     `[Tue, ]14 Mar 2023 10:00[:00] +0100`: an optional day name that must
//     be the date's, a day of one or two digits, an English month
//     abbreviation, a four-digit year, and a zone `+HHMM`/`-HHMM`, `UT`,
//     `GMT`, `Z` or a North American one (`EST`, `EDT`, `CST`, `CDT`, `MST`,
//     `MDT`, `PST`, `PDT`), which comments may follow (`+0100 (CET)`,
//     nested, `\` quoting); tokens are separated by one or more blanks.
//   - A bare number, which is never guessed at: without epoch seconds
//     (BareNumber::kDate) only four digits (a year) or eight (YYYYMMDD) are
//     accepted; with them (BareNumber::kEpochSeconds) every bare number is
//     Unix epoch seconds: an optional sign, one to 18 digits, optionally `.`
//     and one or more digits.
// A leap second (second 60) is read as second 59 of the same minute, so
// that it falls in the bucket of the minute that shows it: epoch seconds
// have no instant of their own for it.
// A fraction never moves an instant across a second boundary the wrong way:
// instants are rounded down (toward the past), so -0.5 is 1969-12-31 23:59:59.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TimeGrain { kYear, kMonth, kWeek, kDay, kHour };

// Returns the grain named `year`, `month`, `week`, `day` or `hour`, or
// nothing for any other text.
std::optional<TimeGrain> parse_time_grain(std::string_view text);

// The name of `grain`, as parse_time_grain reads it and prepare.json
// records it.
std::string_view time_grain_name(TimeGrain grain);

// What a bare number (digits, maybe a sign and a fraction) stands for.
enum class BareNumber { kDate, kEpochSeconds };

// Returns the instant `text` names, in whole seconds since 1970-01-01T00:00Z,
// or nothing when the text is not one of the accepted forms.
std::optional<int64_t> parse_timestamp(std::string_view text,
                                       BareNumber bare_number = BareNumber::kDate);

// The accepted forms, one short example each, for messages: "2023,
// 2023-03, ...". Epoch seconds are named as such when `bare_number` says so,
// and otherwise pointed to `option`, the switch that turns them on.
std::string accepted_timestamp_forms(BareNumber bare_number, std::string_view option);

// Returns the label of the bucket of `grain` that holds the instant
// `seconds` (UTC): `2024`, `2024-03`, `2024-W09` (ISO week-numbering year
// and week), `2024-03-01` or `2024-03-01T17`. Labels of one grain sort in
// time order byte for byte. Returns nothing when the year of the label would
// fall outside 0000-9999.
std::optional<std::string> bucket_label(int64_t seconds, TimeGrain grain);

// Returns the labels of every bucket of `grain` from the one holding the
// instant `first` to the one holding `last` (first <= last, both with a
// bucket_label), in time order, empty buckets included: coded in this
// order, the values count periods, so that neighbours in time are
// neighbours in code. Returns nothing when they would be more than
// `most` labels.
std::optional<std::vector<std::string>> bucket_labels_between(int64_t first, int64_t last, TimeGrain grain,
                                                              size_t most);

// The number of buckets of `grain` from the one holding `first` to the one
// holding `last` (first <= last), counted without listing them: the size
// of bucket_labels_between's list.
uint64_t periods_between(int64_t first, int64_t last, TimeGrain grain);

// The most periods a --time coding spans unless the user allows more: a
// million days are over 2,700 years, a million hours 114. Past it, the
// dictionary of values (one label per period, used or not) would outweigh
// most bases: 0001-01-01 and 9999-12-31 by day make 3.65 million.
inline constexpr uint64_t kDefaultMostPeriods = 1'000'000;

// One end of a time column's span: its instant, the text it was read from,
// and where the caller read it (`source`, `line`: a file and a line, or a
// label's index).
struct SpanEnd {
  int64_t instant = 0;
  std::string text;
  size_t source = 0;
  int64_t line = 0;
};

// The earliest and latest instants of a time column, with where each was
// read, so that a refused span names its outlying records.
class TimeSpan {
 public:
  // Takes one more instant. The text is copied only when it is a new end.
  void take(int64_t instant, std::string_view text, size_t source, int64_t line) {
    if (empty_ || instant < earliest_.instant) earliest_ = {instant, std::string(text), source, line};
    if (empty_ || instant > latest_.instant) latest_ = {instant, std::string(text), source, line};
    empty_ = false;
  }
  bool empty() const { return empty_; }
  const SpanEnd& earliest() const { return earliest_; }
  const SpanEnd& latest() const { return latest_; }

 private:
  bool empty_ = true;
  SpanEnd earliest_;
  SpanEnd latest_;
};

// Every bucket label of `grain` across `span` (see bucket_labels_between),
// or the refusal of a span of more than `most` periods, computed before any
// label is made. The refusal reads "the timestamps span N periods of GRAIN,
// more than MOST: the earliest 'TEXT' (WHERE), the latest 'TEXT' (WHERE);
// choose a coarser GRAIN_OPTION, or allow more with RAISE", WHERE being
// `where(end)` (its parentheses left out when empty). Both quadmine-prepare
// and the Python package code periods through it.
struct PeriodCoding {
  std::vector<std::string> labels;  // empty when refused
  std::string refusal;              // empty when accepted
};
PeriodCoding code_periods(const TimeSpan& span, TimeGrain grain, uint64_t most,
                          const std::function<std::string(const SpanEnd&)>& where,
                          std::string_view grain_option, std::string_view raise);

#endif  // QUADMINE_PREPARED_SET_TIMESTAMP_H_
