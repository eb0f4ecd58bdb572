// libFuzzer target: quadmine-prepare's record reader and timestamp grammar.
//
// Input layout: the first byte chooses the format (bit 0: CSV; bits 1-2:
// separator tab, comma, semicolon or '|'); the second byte seeds the sizes
// of the cut reads; the rest is the file. Every input is
//   - read whole and read in pieces of 1 to 8 bytes (as a pipe hands them
//     over), which must give the same records, broken records and line
//     numbers, with line numbers never going back; bits 3-4 choose a line
//     limit (the default, 3, 8 or 40 bytes), past which both must stop with the
//     same error;
//   - field by field, parsed as a timestamp with bare numbers as dates and
//     as epoch seconds; a parsed instant must fall inside the day and the
//     year that its labels name, read back through the same grammar.
// Any disagreement aborts, so libFuzzer records the input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "prepare/record_reader.h"
#include "prepared_set/timestamp.h"

namespace {

constexpr char kSeparators[4] = {'\t', ',', ';', '|'};

[[noreturn]] void disagree(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_prepare: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// Records as "LINE:field|field|..." (the separator byte escaped) and broken
// records as "LINE!reason"; also every field seen.
struct Seen {
  std::vector<std::string> records;
  std::vector<std::string> fields;
};

Seen read_all(std::string_view data, const RecordFormat& format, uint8_t seed) {
  Seen seen;
  const RecordHandler on_record = [&](const RawRecord& record) {
    std::string text = std::to_string(record.line) + ":";
    for (std::string_view field : record.fields) {
      for (char c : field) {
        if (c == '|' || c == '\\') text += '\\';
        text += c;
      }
      text += '|';
      seen.fields.emplace_back(field);
    }
    seen.records.push_back(std::move(text));
    return true;
  };
  const BrokenRecordHandler on_broken = [&](int64_t line, const std::string& reason) {
    seen.records.push_back(std::to_string(line) + "!" + reason);
    return true;
  };
  size_t at = 0;
  uint32_t state = seed;
  const ByteSource source = [&](char* buffer, size_t size) {
    size_t n = data.size() - at;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + (state >> 16) % 8);
    }
    n = std::min(n, size);
    std::memcpy(buffer, data.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
  try {
    read_records(source, "fuzz", format, on_record, on_broken);
  } catch (const UserError& error) {
    // Only a line or record past a small limit may stop the reading, at
    // the same place whatever the cuts.
    if (format.max_line_length == kDefaultMaxLineLength) {
      disagree("the reader failed on bytes in memory", error.what());
    }
    seen.records.push_back(std::string("error ") + error.what());
  }
  return seen;
}

int64_t line_of(const std::string& record) { return std::strtoll(record.c_str(), nullptr, 10); }

void check_timestamp(const std::string& field) {
  for (BareNumber bare : {BareNumber::kDate, BareNumber::kEpochSeconds}) {
    const std::optional<int64_t> instant = parse_timestamp(field, bare);
    if (!instant) continue;
    const std::optional<std::string> day = bucket_label(*instant, TimeGrain::kDay);
    const std::optional<std::string> year = bucket_label(*instant, TimeGrain::kYear);
    for (TimeGrain grain : {TimeGrain::kMonth, TimeGrain::kWeek, TimeGrain::kHour}) {
      bucket_label(*instant, grain);
    }
    if (day.has_value() != year.has_value()) disagree("day and year labels disagree", field);
    if (!day) continue;
    const std::optional<int64_t> day_start = parse_timestamp(*day);
    const std::optional<int64_t> year_start = parse_timestamp(*year);
    if (!day_start || !year_start) disagree("a label does not parse back", field + " " + *day);
    if (*day_start > *instant || *instant - *day_start >= 86400) {
      disagree("the instant is not in its day", field + " " + *day);
    }
    if (*year_start > *day_start || *day_start - *year_start >= 366 * 86400) {
      disagree("the day is not in its year", field + " " + *year);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  RecordFormat format{(bytes[0] & 1) != 0, kSeparators[(bytes[0] >> 1) & 3]};
  static constexpr size_t kLimits[4] = {kDefaultMaxLineLength, 3, 8, 40};
  format.max_line_length = kLimits[(bytes[0] >> 3) & 3];
  const uint8_t seed = static_cast<uint8_t>(bytes[1] | 1);
  const std::string_view data(reinterpret_cast<const char*>(bytes + 2), size - 2);

  const Seen whole = read_all(data, format, 0);
  const Seen cut = read_all(data, format, seed);
  if (whole.records != cut.records) {
    std::string detail;
    for (const std::string& r : whole.records) detail += "whole " + r + "\n";
    for (const std::string& r : cut.records) detail += "cut   " + r + "\n";
    disagree("whole and cut reads disagree", detail);
  }
  int64_t previous = 0;
  for (const std::string& record : whole.records) {
    if (record.rfind("error ", 0) == 0) continue;
    const int64_t line = line_of(record);
    if (line < 1 || line < previous) disagree("line numbers go back", record);
    previous = line;
  }
  for (const std::string& field : whole.fields) check_timestamp(field);
  // The grammar on the raw bytes too, which need not form a field.
  if (data.size() <= 64) check_timestamp(std::string(data));
  return 0;
}
