#ifndef QUADMINE_PYTHON_COLUMN_CODING_H_
#define QUADMINE_PYTHON_COLUMN_CODING_H_

// Four columns of a table (a pandas DataFrame) coded as quadmine-prepare
// codes records: the same label table, the same time buckets, the same
// sorted base of distinct quadruples. The caller has already reduced each
// column to its distinct labels and, per row, the index of its label, so
// that each label's text is made and interned once, not once per row.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "closed/closed_miner.h"
#include "common/error.h"
#include "prepared_set/timestamp.h"

// One column: its distinct labels and, for each row, the index of its label
// among them.
struct DistinctColumn {
  // The labels' texts; a text may occur twice (two labels written alike),
  // and then both are one label of the base.
  std::vector<std::string> texts;
  // Only for the value column when it holds instants and a time grain is
  // given: the instant of each distinct label, in whole seconds since
  // 1970-01-01T00:00Z (rounded toward the past); `texts` is then unused.
  std::vector<int64_t> seconds;
  std::span<const int64_t> rows;
};

struct CodedColumns {
  // The distinct quadruples of codes (each dimension coded 1, 2, ... in
  // ascending byte order of the texts), sorted by resource, value, tag,
  // user as base.txt is.
  std::vector<quadmine_closed::Quadruple> quadruples;
  // rows[i]: the number of rows coded as quadruples[i].
  std::vector<uint64_t> rows;
  // labels[k][c - 1]: the text of code c of dimension k.
  std::array<std::vector<std::string>, 4> labels;
  // first_label[k][c - 1]: the first distinct label of column k whose text
  // is that of code c; -1 for a time bucket, which no single label is.
  std::array<std::vector<int64_t>, 4> first_label;
};

// A label that cannot be coded: an empty text, or, for the value column
// under a time grain, a text that is no timestamp or an instant outside the
// years a bucket can name. `distinct` is its index in its column. For
// values spanning too many periods, `distinct` is the earliest and `other`
// the latest (otherwise kNoOther).
class LabelError : public UserError {
 public:
  static constexpr size_t kNoOther = static_cast<size_t>(-1);
  LabelError(const std::string& message, size_t dimension_index, size_t distinct_index,
             size_t other_index = kNoOther)
      : UserError(message), dimension(dimension_index), distinct(distinct_index), other(other_index) {}
  size_t dimension;
  size_t distinct;
  size_t other;
};

// Codes the four columns (users, tags, resources, values), which must have
// as many rows each and only indexes of their distinct labels in `rows`.
// With `time`, the value column's labels are replaced by the labels of
// their buckets, and every period between the earliest and the latest is
// coded too, as quadmine-prepare does: more than `max_periods` of them is
// refused (code_periods, with the message of quadmine-prepare). Throws
// LabelError for a label that cannot be coded or too many periods, the
// UserError past 2^31 - 1 labels in a dimension, std::bad_alloc.
CodedColumns code_columns(const std::array<DistinctColumn, 4>& columns, std::optional<TimeGrain> time,
                          uint64_t max_periods = kDefaultMostPeriods);

#endif  // QUADMINE_PYTHON_COLUMN_CODING_H_
