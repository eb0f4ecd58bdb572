/*
 * Reads written timestamps into epoch seconds, names the calendar period an instant falls in, and
 * lists the periods of a whole span. parse_timestamp picks a reader by the shape of the text; the
 * readers move one shared position through small helpers, and give up at the first thing that does
 * not fit. Offsets are subtracted, and a time without one counts as UTC. code_periods first counts
 * the periods arithmetically with periods_between, so a span that is too long is refused before
 * bucket_labels_between builds any label.
 */
#include "prepared_set/timestamp.h"

#include <chrono>
#include <cstdio>

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int64_t kSecondsPerDay = 86400;

// Reads exactly `count` digits at text[*pos] into *value and advances *pos.
bool read_digits(std::string_view text, size_t* pos, int count, int* value) {
  // Any failure leaves *pos and *value as they were; parse_rfc2822 relies on that to try two
  // digits and then one at the same place.
  if (text.size() < *pos + static_cast<size_t>(count)) return false;
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[*pos + static_cast<size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  *pos += static_cast<size_t>(count);
  return true;
}

bool expect_char(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// Skips one or more digits; false when there is none.
bool skip_fraction(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') ++*pos;
  return *pos > start;
}

// Gives midnight UTC of the date, so 1970-01-02 is 86400. ok() refuses dates the calendar lacks,
// such as month 13 or 30 February, which the digit readers let through.
std::optional<int64_t> date_seconds(int y, int mo, int d) {
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  return static_cast<int64_t>(sys_days{date}.time_since_epoch().count()) * kSecondsPerDay;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Skips one or more blanks; false when there is none.
bool skip_blanks(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() && is_blank(text[*pos])) ++*pos;
  return *pos > start;
}

// Reads HH:MM, optionally :SS, into seconds of the day; range-checked.
bool read_clock(std::string_view text, size_t* pos, bool fraction_allowed, int* seconds) {
  int h = 0, mi = 0, s = 0;
  if (!read_digits(text, pos, 2, &h) || !expect_char(text, pos, ':') ||
      !read_digits(text, pos, 2, &mi)) {
    return false;
  }
  // Without seconds no fraction is looked for: in `10:00.5` the `.5` is left unread, and both
  // callers then refuse it.
  if (*pos < text.size() && text[*pos] == ':') {
    ++*pos;
    if (!read_digits(text, pos, 2, &s)) return false;
    if (fraction_allowed && *pos < text.size() && (text[*pos] == '.' || text[*pos] == ',')) {
      ++*pos;
      // Rounding down a positive fraction within the second is truncation.
      if (!skip_fraction(text, pos)) return false;
    }
  }
  // Hour 24 is refused, while second 60 is accepted in any minute, not just the last of a day.
  if (h > 23 || mi > 59 || s > 60) return false;
  // A leap second (:60) stays in its minute, read as :59: epoch seconds
  // have no name for it, and the following second may lie in the next
  // hour, day or year, a bucket the clock did not show.
  *seconds = h * 3600 + mi * 60 + (s == 60 ? 59 : s);
  return true;
}

// YYYY-MM, or YYYY-MM-DD with an optional time and offset.
std::optional<int64_t> parse_iso(std::string_view text) {
  size_t pos = 0;
  int y = 0, mo = 0, d = 1;
  if (!read_digits(text, &pos, 4, &y) || !expect_char(text, &pos, '-') ||
      !read_digits(text, &pos, 2, &mo)) {
    return std::nullopt;
  }
  // A month alone stands for its first day.
  if (pos == text.size()) return date_seconds(y, mo, 1);
  if (!expect_char(text, &pos, '-') || !read_digits(text, &pos, 2, &d)) return std::nullopt;
  std::optional<int64_t> seconds = date_seconds(y, mo, d);
  if (!seconds || pos == text.size()) return seconds;

  // RFC 3339 allows the lower-case `t` and `z`.
  if (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ') return std::nullopt;
  ++pos;
  int clock = 0;
  if (!read_clock(text, &pos, true, &clock)) return std::nullopt;
  *seconds += clock;
  if (pos == text.size()) return seconds;

  // One blank at most may stand before the offset, and the next test refuses a blank with nothing
  // after it.
  if (text[pos] == ' ') ++pos;
  if (pos == text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') return pos + 1 == text.size() ? seconds : std::nullopt;
  if (text[pos] != '+' && text[pos] != '-') return std::nullopt;
  // A plus sign means the clock is ahead of UTC. 2023-03-14T10:00+01:00 is 1678752000 for the day,
  // plus 36000, minus 3600: 1678784400.
  const int sign = text[pos] == '+' ? 1 : -1;
  ++pos;
  int oh = 0, om = 0;
  if (!read_digits(text, &pos, 2, &oh)) return std::nullopt;
  // Minutes may be absent (`+01`), joined (`+0100`) or after a colon (`+01:00`); a colon with no
  // digits after it fails.
  if (pos < text.size()) {
    if (text[pos] == ':') ++pos;
    if (!read_digits(text, &pos, 2, &om) || pos != text.size()) return std::nullopt;
  }
  if (oh > 23 || om > 59) return std::nullopt;
  // Local time = UTC + offset.
  return *seconds - sign * (oh * 3600 + om * 60);
}

// Setting bit 0x20 folds the case of ASCII letters, but it also makes some other bytes equal, `@`
// and a backquote for one. It holds here because the words come from read_word, which yields
// letters only.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// Returns the index of `word` in `names`, compared without case, or -1.
template <size_t N>
int index_of(std::string_view word, const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (same_letters(word, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// The letters at `*pos`, as many as there are.
std::string_view read_word(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  while (*pos < text.size() &&
         ((text[*pos] | 0x20) >= 'a' && (text[*pos] | 0x20) <= 'z')) {
    ++*pos;
  }
  return text.substr(start, *pos - start);
}

// True when nothing but comments of RFC 2822 is left from `pos`: each a
// `(`...`)`, nested, with `\` quoting the byte after it, after optional
// blanks (`+0100 (CET)`). Blanks with no comment after them are refused.
bool only_comments_left(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    // The result is ignored because comments may follow each other without a blank; what matters
    // is that a `(` comes next.
    skip_blanks(text, &pos);
    if (pos == text.size() || text[pos] != '(') return false;
    size_t depth = 0;
    // The first byte read is the `(` just tested, so depth is 1 before the loop condition is first
    // evaluated. Running out of text inside a comment is a failure.
    do {
      if (pos == text.size()) return false;
      const char c = text[pos++];
      if (c == '\\') {
        if (pos == text.size()) return false;
        ++pos;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    } while (depth > 0);
  }
  return true;
}

// [Day, ]D Mon YYYY HH:MM[:SS] ZONE [(COMMENT)]
std::optional<int64_t> parse_rfc2822(std::string_view text) {
  static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::string_view kZones[] = {"UT",  "GMT", "Z",   "EST", "EDT", "CST",
                                                "CDT", "MST", "MDT", "PST", "PDT"};
  // Hours for the zone at the same index in kZones: EST is at index 3 and so -5. An entry added to
  // one array needs its partner in the other.
  static constexpr int kZoneHours[] = {0, 0, 0, -5, -4, -6, -5, -7, -6, -8, -7};
  size_t pos = 0;
  int weekday = -1;
  // The weekday is optional and recognised by its comma; weekday stays -1 without one, and the
  // later check is skipped.
  if (text.size() > 3 && text[3] == ',') {
    weekday = index_of(read_word(text, &pos), kDays);
    if (weekday < 0 || pos != 3) return std::nullopt;
    ++pos;
    skip_blanks(text, &pos);
  }
  int d = 0;
  // Two digits are tried first, otherwise `14` would be read as day 1 with a stray 4 after it.
  if (!read_digits(text, &pos, 2, &d)) {
    if (!read_digits(text, &pos, 1, &d)) return std::nullopt;
  }
  if (!skip_blanks(text, &pos)) return std::nullopt;
  // Adding 1 turns the index into a month number and the -1 of an unknown name into 0, tested
  // below.
  const int mo = index_of(read_word(text, &pos), kMonths) + 1;
  int y = 0;
  if (mo == 0 || !skip_blanks(text, &pos) || !read_digits(text, &pos, 4, &y) ||
      !skip_blanks(text, &pos)) {
    return std::nullopt;
  }
  std::optional<int64_t> seconds = date_seconds(y, mo, d);
  int clock = 0;
  if (!seconds || !read_clock(text, &pos, false, &clock) || !skip_blanks(text, &pos)) {
    return std::nullopt;
  }
  if (weekday >= 0) {
    // The weekday must agree with the date as written, so it is compared before clock and offset
    // are applied. The seconds are still an exact multiple of a day here, so plain division is
    // right before 1970 too.
    const sys_days date{days{*seconds / kSecondsPerDay}};
    if (std::chrono::weekday{date}.iso_encoding() != static_cast<unsigned>(weekday) + 1) {
      return std::nullopt;
    }
  }
  *seconds += clock;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '+' ? 1 : -1;
    ++pos;
    int oh = 0, om = 0;
    if (!read_digits(text, &pos, 2, &oh) || !read_digits(text, &pos, 2, &om) ||
        !only_comments_left(text, pos) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    return *seconds - sign * (oh * 3600 + om * 60);
  }
  // A missing zone gives an empty word, which matches no name, so a time without a zone is refused
  // in this form.
  const int zone = index_of(read_word(text, &pos), kZones);
  if (zone < 0 || !only_comments_left(text, pos)) return std::nullopt;
  // West of UTC the hours are negative, so subtracting adds: 10:00 EST becomes 15:00 UTC.
  return *seconds - kZoneHours[zone] * 3600;
}

std::optional<int64_t> parse_epoch(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t digits_start = pos;
  int64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // A nineteenth digit is refused, leading zeros included. Eighteen digits stay below 10^18,
    // which int64_t holds, so the multiplication cannot overflow.
    if (pos - digits_start == 18) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == digits_start) return std::nullopt;
  bool fraction_nonzero = false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const size_t fraction_start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (text[pos] != '0') fraction_nonzero = true;
      ++pos;
    }
    if (pos == fraction_start) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (!negative) return value;
  // Rounds toward the past, as dropping the fraction does for positive numbers: 1.5 gives 1, -1.5
  // gives -2, and -1.0 stays -1.
  return -value - (fraction_nonzero ? 1 : 0);
}

// C++ division truncates toward zero, which would put second -1 in day 0, the first of January
// 1970; this gives day -1.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

namespace {

// The grains' names, in the order of TimeGrain.
constexpr std::string_view kGrainNames[] = {"year", "month", "week", "day", "hour"};

}  // namespace

std::optional<TimeGrain> parse_time_grain(std::string_view text) {
  // The index is cast straight to the enum, so the two orders must agree. The match is exact, case
  // included.
  for (size_t grain = 0; grain < std::size(kGrainNames); ++grain) {
    if (text == kGrainNames[grain]) return static_cast<TimeGrain>(grain);
  }
  return std::nullopt;
}

std::string_view time_grain_name(TimeGrain grain) { return kGrainNames[static_cast<size_t>(grain)]; }

std::optional<int64_t> parse_timestamp(std::string_view text, BareNumber bare_number) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const bool signed_number = !text.empty() && (text[0] == '+' || text[0] == '-');
  // Takes in all-digit text, anything with a leading sign, and digits followed by nothing but
  // digits and dots. Empty text comes here too, and both branches refuse it. `2023.03` is 2023
  // seconds as an epoch number and is otherwise refused for its length.
  if (digits == text.size() || signed_number ||
      (digits > 0 && text.find_first_not_of("0123456789.", digits) == std::string_view::npos)) {
    // A bare number. Which kind it is cannot be seen: the option says.
    if (bare_number == BareNumber::kEpochSeconds) return parse_epoch(text);
    size_t pos = 0;
    int y = 0, mo = 1, d = 1;
    // The digits are already counted, so the results of read_digits need no test. Month and day
    // keep their 1 for a bare year: 2023 is 2023-01-01. Other lengths, such as 202303, are
    // refused.
    if (digits == 4 && text.size() == 4) {
      read_digits(text, &pos, 4, &y);
    } else if (digits == 8 && text.size() == 8) {
      read_digits(text, &pos, 4, &y);
      read_digits(text, &pos, 2, &mo);
      read_digits(text, &pos, 2, &d);
    } else {
      return std::nullopt;
    }
    return date_seconds(y, mo, d);
  }
  // An ISO date always has its first '-' after four digits.
  if (digits == 4 && text[4] == '-') return parse_iso(text);
  return parse_rfc2822(text);
}

std::string accepted_timestamp_forms(BareNumber bare_number, std::string_view option) {
  std::string forms =
      "2023; 2023-03; 2023-03-14; 20230314; 2023-03-14T10:00 or 2023-03-14 10:00:00.5, "
      "optionally with an offset (Z, +01:00, +0100, +01; a blank may precede it); "
      "Tue, 14 Mar 2023 10:00:00 +0100 (RFC 2822)";
  if (bare_number == BareNumber::kEpochSeconds) {
    forms += "; epoch seconds (1678784400)";
  } else {
    // Epoch numbers are off in this mode, so the text names the option that turns them on.
    forms += "; epoch seconds (1678784400) need ";
    forms += option;
  }
  return forms;
}

std::optional<std::string> bucket_label(int64_t seconds, TimeGrain grain) {
  const int64_t day_number = floor_div(seconds, kSecondsPerDay);
  // Keeps the calendar arithmetic inside the range where year_month_day is
  // exact; the year check below is the real limit.
  if (day_number < -800000 || day_number > 3000000) return std::nullopt;
  const sys_days date{days{day_number}};
  const year_month_day ymd{date};
  int y = static_cast<int>(ymd.year());
  const unsigned mo = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  // Because the day was rounded down, the remainder lies in 0 to 86399 even before 1970: second -1
  // is hour 23 of 1969-12-31.
  const int hour = static_cast<int>((seconds - day_number * kSecondsPerDay) / 3600);

  // The day limits above keep the year within five characters, so every form below fits with room
  // to spare.
  char buffer[32];
  int length = 0;
  switch (grain) {
    case TimeGrain::kYear:
      length = std::snprintf(buffer, sizeof buffer, "%04d", y);
      break;
    case TimeGrain::kMonth:
      length = std::snprintf(buffer, sizeof buffer, "%04d-%02u", y, mo);
      break;
    case TimeGrain::kDay:
      length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", y, mo, d);
      break;
    case TimeGrain::kHour:
      length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d", y, mo, d, hour);
      break;
    case TimeGrain::kWeek: {
      // The ISO week belongs to the year of its Thursday; weeks start on
      // Monday.
      const unsigned from_monday = std::chrono::weekday{date}.iso_encoding() - 1;
      // 2021-01-01 is a Friday, so from_monday is 4 and the Thursday is 2020-12-31. That is 365
      // days after 2020-01-01; 365 / 7 + 1 is 53, and the label is 2020-W53.
      const sys_days thursday = date - days{from_monday} + days{3};
      y = static_cast<int>(year_month_day{thursday}.year());
      const sys_days first_of_year{year{y} / 1 / 1};
      const long week = (thursday - first_of_year).count() / 7 + 1;
      length = std::snprintf(buffer, sizeof buffer, "%04d-W%02ld", y, week);
      break;
    }
  }
  // Tested after the switch because the week case may change y: 0000-01-01 is a Saturday whose
  // week belongs to year -1, so it has no week label though it has a day label.
  if (y < 0 || y > 9999) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(length));
}

std::optional<std::vector<std::string>> bucket_labels_between(int64_t first, int64_t last, TimeGrain grain,
                                                              size_t most) {
  // No bucket is shorter than the step, so stepping from `first` meets
  // every bucket up to `last`'s, some more than once.
  int64_t step = kSecondsPerDay;
  switch (grain) {
    case TimeGrain::kYear:
      // The step is the shortest length the period can have, here a year without a leap day and
      // below a February of 28 days; a longer one could jump over a period.
      step = 365 * kSecondsPerDay;
      break;
    case TimeGrain::kMonth:
      step = 28 * kSecondsPerDay;
      break;
    case TimeGrain::kWeek:
      step = 7 * kSecondsPerDay;
      break;
    case TimeGrain::kDay:
      break;
    case TimeGrain::kHour:
      step = 3600;
      break;
  }
  std::vector<std::string> labels;
  const auto take = [&](int64_t instant) {
    std::optional<std::string> label = bucket_label(instant, grain);
    // Comparing with the last label is enough to drop repeats, since instants only rise. An
    // instant that has no label is passed over.
    if (label && (labels.empty() || labels.back() != *label)) labels.push_back(std::move(*label));
  };
  for (int64_t t = first; t < last; t += step) {
    take(t);
    // Testing inside the loop stops a long span as soon as it holds one label too many, rather
    // than after building them all.
    if (labels.size() > most) return std::nullopt;
  }
  // The last step may jump past `last`. By month from 2023-01-31 to 2023-03-01 the loop meets
  // 01-31 and 02-28, and the next step is 03-28; this call adds 2023-03.
  take(last);
  if (labels.size() > most) return std::nullopt;
  return labels;
}

// Numbers the period of each end and subtracts, so the cost does not grow with the span. `first`
// must not be later than `last`: the difference is cast to unsigned at the end.
uint64_t periods_between(int64_t first, int64_t last, TimeGrain grain) {
  const int64_t first_day = floor_div(first, kSecondsPerDay);
  const int64_t last_day = floor_div(last, kSecondsPerDay);
  const auto month_number = [](int64_t day_number) {
    const year_month_day ymd{sys_days{days{day_number}}};
    // Numbers months in one unbroken run: December 2022 is 24276 and January 2023 is 24277, so a
    // difference needs no care at the turn of a year.
    return int64_t{static_cast<int>(ymd.year())} * 12 + static_cast<unsigned>(ymd.month());
  };
  int64_t count = 0;
  switch (grain) {
    case TimeGrain::kYear:
      // Months count from 1: a December is still of its year.
      count = floor_div(month_number(last_day) - 1, 12) - floor_div(month_number(first_day) - 1, 12);
      break;
    case TimeGrain::kMonth:
      count = month_number(last_day) - month_number(first_day);
      break;
    case TimeGrain::kWeek:
      // Weeks start on Monday; 1970-01-05, day 4, was one.
      count = floor_div(last_day - 4, 7) - floor_div(first_day - 4, 7);
      break;
    case TimeGrain::kDay:
      count = last_day - first_day;
      break;
    case TimeGrain::kHour:
      count = floor_div(last, 3600) - floor_div(first, 3600);
      break;
  }
  // Both ends count, so two instants in the same period give 1.
  return static_cast<uint64_t>(count) + 1;
}

PeriodCoding code_periods(const TimeSpan& span, TimeGrain grain, uint64_t most,
                          const std::function<std::string(const SpanEnd&)>& where,
                          std::string_view grain_option, std::string_view raise) {
  PeriodCoding coding;
  // An empty span has no ends to ask for; it yields no labels and no refusal.
  if (span.empty()) return coding;
  const uint64_t periods = periods_between(span.earliest().instant, span.latest().instant, grain);
  if (periods <= most) {
    // The result is dereferenced untested because bucket_labels_between gives nothing only when it
    // finds more than `periods` labels. That rests on both functions drawing period boundaries in
    // the same places, so a change to one needs the same change in the other.
    coding.labels = *bucket_labels_between(span.earliest().instant, span.latest().instant, grain,
                                           static_cast<size_t>(periods));
    return coding;
  }
  // Quotes an end as it was written, cut to 60 bytes and with control bytes shown as `?`, so that
  // a long or odd field cannot break up the message.
  const auto end = [&](const char* which, const SpanEnd& e) {
    std::string text = std::string(which) + " '";
    for (char c : std::string_view(e.text).substr(0, 60)) {
      text.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
    }
    text += e.text.size() > 60 ? "...'" : "'";
    const std::string at = where(e);
    // An empty answer from `where` leaves out the parentheses altogether.
    if (!at.empty()) text += " (" + at + ")";
    return text;
  };
  // Only the refusal is filled in on this path; the labels stay empty.
  coding.refusal = "the timestamps span " + std::to_string(periods) + " periods of " +
                   std::string(time_grain_name(grain)) + ", more than " + std::to_string(most) + ": " +
                   end("the earliest", span.earliest()) + ", " + end("the latest", span.latest()) +
                   "; choose a coarser " + std::string(grain_option) + ", or allow more with " +
                   std::string(raise);
  return coding;
}
