#ifndef QUADMINE_LABEL_LISTING_H_
#define QUADMINE_LABEL_LISTING_H_

// Concepts with their labels, as every listing format takes them: one at
// a time, so that a listing of any length needs memory for one concept.
// The formats themselves, and their names, are label/formats/formats.h's.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop_labels.h"
#include "label/dictionary.h"
#include "label/result_reader.h"

// The own name of dimension k (0 to 3): users, tags, resources, values.
const char* dimension_name(size_t k);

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

// The sort key a command line names ("file", "area", "users", "tags",
// "resources", "values", "rows"); nothing for another word.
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

// A writer of one listing format (label/formats/formats.h), given the
// concepts in order.
class ListingWriter {
 public:
  virtual ~ListingWriter() = default;
  // Writes one concept.
  virtual void write(const LabelledConcept& concept_record) = 0;
  // Ends the listing after the last concept.
  virtual void finish() = 0;
};

#endif  // QUADMINE_LABEL_LISTING_H_
