#include "column_coding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/label_table.h"
#include "prepare/quadruple_set.h"

namespace {

constexpr const char* kDimensionNames[4] = {"user", "tag", "resource", "value"};

std::string shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 60)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  if (text.size() > 60) out += "...";
  return out;
}

// An instant as ISO 8601 text in UTC, for messages: 2024-03-01T17:05:09Z.
std::string instant_text(int64_t seconds, const std::string& day) {
  const int64_t in_day = ((seconds % 86400) + 86400) % 86400;
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02d:%02d:%02dZ", static_cast<int>(in_day / 3600),
                static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return day + clock;
}

// The label of distinct value d of the time column: its bucket at `grain`,
// from its instant (read from the column, or parsed from its text), which
// widens `span`. Throws LabelError for a timestamp that does not parse or
// lies outside the years 0000-9999.
std::string time_bucket(const DistinctColumn& column, size_t d, TimeGrain grain, size_t k, TimeSpan& span) {
  const bool instants = !column.seconds.empty();
  const std::optional<int64_t> instant = instants ? std::optional<int64_t>(column.seconds[d])
                                                  : parse_timestamp(column.texts[d]);
  std::optional<std::string> label;
  if (instant) label = bucket_label(*instant, grain);
  if (!label) {
    throw LabelError(instants ? std::string("timestamp outside the years 0000-9999")
                              : "timestamp '" + shown(column.texts[d]) + "' does not parse",
                     k, d);
  }
  if (instants) {
    if (span.empty() || *instant < span.earliest().instant || *instant > span.latest().instant) {
      span.take(*instant, instant_text(*instant, bucket_label(*instant, TimeGrain::kDay).value_or("?")), 0,
                static_cast<int64_t>(d));
    }
  } else {
    span.take(*instant, column.texts[d], 0, static_cast<int64_t>(d));
  }
  return std::move(*label);
}

// Interns each distinct value of column k (its time bucket when `time` is
// given, and then every bucket between the first and the last, as
// quadmine-prepare codes periods) into `table`; returns the table's id of
// each. Throws LabelError for an empty label or a timestamp that cannot be
// bucketed, UserError when the buckets are too many.
std::vector<uint32_t> intern_column(const DistinctColumn& column, size_t k, std::optional<TimeGrain> time,
                                    uint64_t max_periods, LabelTable& table) {
  TimeSpan span;
  const size_t count = time && !column.seconds.empty() ? column.seconds.size() : column.texts.size();
  std::vector<uint32_t> ids(count);
  for (size_t d = 0; d < count; ++d) {
    std::string bucket;
    std::string_view text = column.texts.empty() ? std::string_view() : std::string_view(column.texts[d]);
    if (time) {
      bucket = time_bucket(column, d, *time, k, span);
      text = bucket;
    }
    if (text.empty()) throw LabelError(std::string("empty ") + kDimensionNames[k] + " label", k, d);
    ids[d] = table.intern(text);
  }
  if (time && !span.empty()) {
    // The rows of both ends are named by the caller, who knows them.
    const PeriodCoding periods = code_periods(
        span, *time, max_periods, [](const SpanEnd&) { return std::string(); }, "time", "max_periods=N");
    if (!periods.refusal.empty()) {
      throw LabelError(periods.refusal, k, static_cast<size_t>(span.earliest().line),
                       static_cast<size_t>(span.latest().line));
    }
    for (const std::string& period : periods.labels) table.intern(period);
  }
  return ids;
}

}  // namespace

CodedColumns code_columns(const std::array<DistinctColumn, 4>& columns, std::optional<TimeGrain> time,
                          uint64_t max_periods) {
  std::array<LabelTable, 4> tables;
  // provisional[k][d]: the label table's id of distinct label d of column k.
  std::array<std::vector<uint32_t>, 4> provisional;
  for (size_t k = 0; k < 4; ++k) provisional[k] = intern_column(columns[k], k, k == 3 ? time : std::nullopt, max_periods, tables[k]);

  for (size_t k = 0; k < 4; ++k) {
    // The miner's identifiers are signed 32-bit integers.
    if (tables[k].size() > static_cast<uint32_t>(INT32_MAX)) {
      throw UserError(std::string("more than 2147483647 distinct ") + kDimensionNames[k] + " labels");
    }
  }

  QuadrupleSet set;
  const size_t rows = columns[0].rows.size();
  for (size_t i = 0; i < rows; ++i) {
    CodedQuadruple ids;
    for (size_t k = 0; k < 4; ++k) ids[k] = provisional[k][static_cast<size_t>(columns[k].rows[i])];
    set.add(ids);
  }

  CodedColumns coded;
  std::array<std::vector<uint32_t>, 4> codes;
  for (size_t k = 0; k < 4; ++k) {
    std::vector<uint32_t> order;
    codes[k] = tables[k].finish(&order);
    coded.labels[k].reserve(order.size());
    for (uint32_t id : order) coded.labels[k].emplace_back(tables[k].label(id));
    coded.first_label[k].assign(order.size(), -1);
    if (k == 3 && time) continue;
    for (size_t d = provisional[k].size(); d-- > 0;) {
      coded.first_label[k][codes[k][provisional[k][d]] - 1] = static_cast<int64_t>(d);
    }
  }
  LargeVector<uint64_t> rows_of;
  const LargeVector<CodedQuadruple> sorted = set.take_sorted(codes, &rows_of);
  coded.rows.assign(rows_of.begin(), rows_of.end());
  coded.quadruples.reserve(sorted.size());
  for (const CodedQuadruple& q : sorted) {
    coded.quadruples.push_back({static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1]),
                                static_cast<int32_t>(q[2]), static_cast<int32_t>(q[3])});
  }
  return coded;
}
