#ifndef QUADMINE_LABEL_LISTING_H_
#define QUADMINE_LABEL_LISTING_H_

// Concepts with their labels, printed one at a time in one of three
// formats, so that a listing of any length needs memory for one concept.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop_labels.h"
#include "label/dictionary.h"
#include "label/result_reader.h"

struct LabelledConcept {
  int64_t id = 0;  // 1-based position in the result file
  // Users, tags, resources, values, in the record's order.
  std::array<std::vector<std::string>, 4> labels;
  std::array<uint64_t, 4> sizes{};
  uint64_t area = 0;  // product of the sizes, saturated at 2^64 - 1
  uint64_t absent = 0;  // tuples of the concept missing from the base (noise)
  // The input rows that the concept covers, when the prepared set counts
  // them (see label/support.h).
  std::optional<uint64_t> rows;
  // With --missing: the labels of each tuple of the box that the base lacks.
  std::vector<std::array<std::string, 4>> missing;
};

// The columns that a listing has beside the sets, sizes, area and absent
// tuples: rows when the prepared set counts them, the missing tuples when
// asked for.
struct ListingColumns {
  bool rows = false;
  bool missing = false;
};

enum class SortKey { kFile, kArea, kUsers, kTags, kResources, kValues, kRows };
enum class ListingFormat { kText, kTsv, kJsonl, kHtml };

// The format or the sort key a command line names ("text", "tsv", "jsonl",
// "html";
// "file", "area", "users", "tags", "resources", "values", "rows"); nothing for
// another word.
std::optional<ListingFormat> listing_format_named(std::string_view name);
std::optional<SortKey> sort_key_named(std::string_view name);

// What `key` orders by, larger first: the area or one size; 0 for kFile
// and for kRows (a concept's rows, which its sizes do not tell).
uint64_t sort_measure(SortKey key, const std::array<uint64_t, 4>& sizes);

// The four dictionaries' names for the users, tags, resources and values
// (the input columns that quadmine-prepare read them from), when known.
using ColumnNames = std::optional<std::array<std::string, 4>>;

// The heading of dimension k (0 to 3) in a listing: its column name when
// known and not empty, "column N" for a name of digits only (the column
// number N of an input without a header), else users, tags, resources or
// values.
std::string column_heading(const ColumnNames& names, size_t k);

// Labels the concept at position `id` into *out (whose vectors are reused):
// an id of dimension k is looked up in dictionaries[k], or written as its
// decimal code when that is null. Throws UserError (common/error.h),
// naming the code, the concept and the dictionary, at the first code that a
// given dictionary lacks; when the code lies outside the dictionary's range
// of codes, the message says that the result does not come from the base of
// these dictionaries.
void label_concept(const ResultConcept& record, int64_t id,
                   const std::array<const Dictionary*, 4>& dictionaries, LabelledConcept* out);

// Leaves the stop labels of each dimension out of the concept's label lists;
// its sizes and area stay the concept's own.
void hide_stop_labels(const StopLabels& stop_labels, LabelledConcept* concept_record);

// `label` as JSON Lines writes it, always valid UTF-8 and distinct for
// distinct labels: a label that is valid UTF-8 is unchanged, except that
// each U+FFFD in it is doubled; each byte that is not part of valid UTF-8
// becomes U+FFFD followed by the character of the same number (byte 0xE9
// becomes "\uFFFD\u00E9", shown as "�é"). Reading it back: U+FFFD U+FFFD
// is U+FFFD, U+FFFD then a character from U+0080 to U+00FF is that byte.
std::string utf8_safe_label(std::string_view label);

// Writes concepts in order, each as soon as it is given:
//   - kText: for reading; one block per concept, blocks separated by an
//     empty line: its id, sizes and area (then its rows, when counted, and
//     its absent tuples when there are any), then one line per dimension,
//     headed by its column name when known (a name of digits only, a column
//     number, is shown "column N"), with the labels separated by " | ";
//     control bytes in labels are shown as %XX; with the missing tuples,
//     one line "  absent: (USER, TAG, RESOURCE, VALUE)" for each.
//   - kTsv: a header line (the column names, when known, in place of
//     users, tags, resources and values), then per concept: id, the four
//     label lists, the four sizes, the area, the absent tuples, then rows
//     and missing when they are columns (missing: the tuples separated by
//     `|`, the four labels of one by `;`, and `;` also written %3B). In a
//     list, labels are
//     separated by `|`, and `%`, `|` and control bytes (tab and line ends
//     among them) are written %XX, so no field holds a tab or line end and
//     every list splits back into its labels.
//   - kJsonl: one JSON object per line: "id", "users", "tags",
//     "resources", "values" (arrays of strings, see utf8_safe_label),
//     "sizes" (an object of the four counts), "area", "absent", "rows" and
//     "missing" (an array of four-label arrays) when they are columns, and,
//     when the column
//     names are known, "columns" (an object from "users", "tags",
//     "resources", "values" to the names).
//   - kHtml: the HTML report (label/report.h), the column headings as its
//     dimensions' names; it keeps every concept and writes the page whole
//     at finish().
// Nothing is written before the first concept or finish(), so a failure
// before the first concept leaves the stream untouched.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  // Writes one concept.
  virtual void write(const LabelledConcept& concept_record) = 0;
  // Ends the listing after the last concept.
  virtual void finish() = 0;
};

// The writer of `format` on `out`. The report has no title, thresholds or
// mode this way; make_report_writer (label/report.h) gives them.
// `columns` says which columns beside the usual ones every concept has.
std::unique_ptr<ListingWriter> make_listing_writer(ListingFormat format, const ColumnNames& names,
                                                   std::ostream& out, ListingColumns columns = {});

#endif  // QUADMINE_LABEL_LISTING_H_
