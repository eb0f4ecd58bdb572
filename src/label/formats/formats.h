#ifndef QUADMINE_LABEL_FORMATS_FORMATS_H_
#define QUADMINE_LABEL_FORMATS_FORMATS_H_

// Every format quadmine-label writes, by name: the one list that the
// command line, its help and the Python package read. A new format is one
// entry of the table in formats.cpp and a writer of its own in this folder.
//
// The formats, each writing the concepts in the order given:
//   - text: for reading; one block per concept, blocks separated by an
//     empty line: its id, sizes and area (then its rows, when counted, and
//     its absent tuples when there are any), then one line per dimension,
//     headed by its column name when known (a name of digits only, a column
//     number, is shown "column N"), with the labels separated by " | ";
//     control bytes in labels are shown as %XX; with the missing tuples,
//     one line "  absent: (USER, TAG, RESOURCE, VALUE)" for each.
//   - tsv: a header line (the column names, when known, in place of users,
//     tags, resources and values), then per concept: id, the four label
//     lists, the four sizes, the area, the absent tuples, then rows and
//     missing when they are columns (missing: the tuples separated by `|`,
//     the four labels of one by `;`, and `;` also written %3B). In a list,
//     labels are separated by `|`, and `%`, `|` and control bytes (tab and
//     line ends among them) are written %XX, so no field holds a tab or
//     line end and every list splits back into its labels.
//   - jsonl: one JSON object per line: "id", "users", "tags", "resources",
//     "values" (arrays of strings, see utf8_safe_label), "sizes" (an object
//     of the four counts), "area", "absent", "rows" and "missing" (an array
//     of four-label arrays) when they are columns, and, when the column
//     names are known, "columns" (an object from "users", "tags",
//     "resources", "values" to the names).
//   - html: the HTML report (label/report.h), the column headings as its
//     dimensions' names; it keeps every concept and writes the page whole
//     at finish().
// text, tsv and jsonl write each concept as soon as it is given; none
// writes anything before the first concept or finish(), so a failure
// before the first concept leaves the stream untouched.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "common/stop_labels.h"
#include "label/listing.h"

// What a writer may show beside the concepts.
struct ListingHeading {
  ColumnNames names;
  // The columns beside the usual ones that every concept has.
  ListingColumns columns;
  // The report's: its title (the result's name; empty: none), the minimum
  // sizes the result was mined with and its mode ("closed", "default";
  // empty: unknown), when known, and the stop labels it shows apart.
  std::string title;
  std::optional<std::array<int64_t, 4>> thresholds;
  std::string mode;
  StopLabels stop_labels;
};

struct LabelFormat {
  // The word of --format (and of the Python package's format=).
  std::string_view name;
  // What --help says of it beyond its name; empty for nothing.
  std::string_view note;
  // Whether the writer takes the concepts with their stop labels (which it
  // shows apart); otherwise the caller leaves them out of the concepts'
  // lists first (hide_stop_labels).
  bool shows_stop_labels;
  // The writer on `out`; it writes nothing until its first concept.
  std::unique_ptr<ListingWriter> (*make)(const ListingHeading& heading, std::ostream& out);
};

// Every format, text (the default) first.
std::span<const LabelFormat> label_formats();

// The format named `name` (exactly, in lower case); nullptr for another
// word.
const LabelFormat* find_label_format(std::string_view name);

// The format written when none is named: text.
const LabelFormat& default_label_format();

// The formats' names, in order, joined by `between`, the last two by
// `last`: ("|", "|") gives "text|tsv|jsonl|html", (", ", " or ") "text,
// tsv, jsonl or html".
std::string label_format_names(std::string_view between, std::string_view last);

#endif  // QUADMINE_LABEL_FORMATS_FORMATS_H_
