#ifndef QUADMINE_COMMON_STOP_LABELS_H_
#define QUADMINE_COMMON_STOP_LABELS_H_

// Stop labels: labels of one dimension that a user wants left out (the
// words "fix", "add", "docs" of every commit, a robot among the authors).
// quadmine-prepare drops the records that hold one; quadmine-label hides
// them from its listings and its report. Both take them in the one grammar
// below, named per dimension: `DIM=LABEL` for one label, `DIM=FILE` for a
// file of them, where DIM is users, tags, resources or values. A file holds
// one label a line, taken as it is (a CR before the line end dropped, empty
// lines skipped): the labels as the input gives them, or, for values under
// quadmine-prepare --time, as its buckets name them ("2023", "2023-03").

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/error.h"

class StopLabels {
 public:
  // How a caller words a failure: its program's UserError for `what`.
  using Failure = UserError (*)(const std::string& what);

  // Adds the label of `text`, "DIM=LABEL". Throws what `failure` makes of
  // one sentence naming `option` when DIM is not one of the four or the
  // label is empty.
  void add_label(std::string_view option, std::string_view text, Failure failure);

  // Adds every label of the file of `text`, "DIM=FILE". Throws what
  // `failure` makes of one sentence naming `option` for a bad DIM, and
  // naming the file when it cannot be read (a directory included).
  void add_file(std::string_view option, std::string_view text, Failure failure);

  // True when no dimension has a stop label.
  bool empty() const;

  // True when `label` is a stop label of dimension k (0 to 3).
  bool holds(size_t k, std::string_view label) const;

  // The stop labels of dimension k, sorted by their bytes.
  std::vector<std::string> sorted(size_t k) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::array<std::unordered_set<std::string, Hash, std::equal_to<>>, 4> labels_;
};

// The names of the four dimensions in a stop label: users, tags, resources,
// values.
extern const std::array<const char*, 4> kStopLabelDimensions;

#endif  // QUADMINE_COMMON_STOP_LABELS_H_
