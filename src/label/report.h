#ifndef QUADMINE_LABEL_REPORT_H_
#define QUADMINE_LABEL_REPORT_H_

// The HTML report of a result: one self-contained page (its CSS, script and
// data inside it, no request to anything outside) that shows the concepts
// in a sortable, searchable table, one concept in full on demand, and
// pictures of their sizes, the largest ones, the timeline of the fourth
// dimension when its labels are ordered, and the members that recur most.
// The page's behaviour is in label/report/report.js, continued by
// report_charts.js (its words and time axis in
// label/report/words_and_periods.js).

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop_labels.h"

struct ReportConcept {
  int64_t id = 0;  // shown and used in the page's links; unique in a report
  // Users, tags, resources, values, in the order the page lists them.
  std::array<std::vector<std::string>, 4> labels;
  std::optional<double> noise;  // shown in a column "noise" when any concept has one
  // The input rows it covers; shown in a column "rows" when every concept
  // has them.
  std::optional<uint64_t> rows;
  // Tuples of its box that the base lacks, each by its four labels (members
  // of the concept's sets), shown with the concept.
  std::vector<std::array<std::string, 4>> missing;
};

struct Report {
  // The result file, or what stands for it, shown as the page's title.
  std::string title;
  // The minimum sizes of users, tags, resources and values, when known.
  std::optional<std::array<int64_t, 4>> thresholds;
  // The mode that mined the result ("closed" or "default"); empty when unknown.
  std::string mode;
  // The names the page gives the four dimensions (column headings).
  std::array<std::string, 4> dimension_names = {"users", "tags", "resources", "values"};
  // Labels left out of the charts and the table's short lists (a concept
  // opened shows them apart).
  StopLabels stop_labels;
  std::vector<ReportConcept> concepts;
};

// Writes the page of `report` to `out`. Labels are data to the page, never
// markup: any byte sequence shows as text, bytes that are not UTF-8 as
// U+FFFD. The page grows linearly with the labels written. Throws
// UserError (common/error.h) when two concepts share an id or a noise is
// not finite; does not check `out`, which the caller does.
void write_report(const Report& report, std::ostream& out);

// Reads "U T R D": four integers, each at least 1, separated by blanks or
// commas. Throws UserError (common/error.h) otherwise.
std::array<int64_t, 4> parse_thresholds(std::string_view text);

#endif  // QUADMINE_LABEL_REPORT_H_
