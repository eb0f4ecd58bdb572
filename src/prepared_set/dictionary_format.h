#ifndef QUADMINE_PREPARED_SET_DICTIONARY_FORMAT_H_
#define QUADMINE_PREPARED_SET_DICTIONARY_FORMAT_H_

// The dictionary format of a prepared set, written by quadmine-prepare and
// read by quadmine-label and the Python package: one entry a line, five
// fields, in one of two layouts:
//   - tag layout `LABEL 0 CODE 0 -`: label in field 1, code in field 3;
//   - url layout `- 0 0 CODE LABEL`: code in field 4, label in field 5
//     (resources.dict; the other three dictionaries use the tag layout).
// Written with single spaces between fields, a label with every byte that
// is white space or a control character (0x00-0x20, 0x7F) or `%` turned
// into `%XX` (upper-case hex), so that it stays one field; every other
// byte, UTF-8 included, is written as it is. Read with blanks (spaces or
// tabs) between fields, `%` followed by two hex digits (either case)
// standing for that byte and any other `%` for itself.
//
// The historical dataset utilities (src/utilities/dictionaries.h) read
// dictionaries of their own kind, whose lines may lack fields and are not
// escaped: they keep their own reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

enum class DictionaryLayout { kTag, kUrl };

// The layout of dictionary `dimension` of a set (0 users, 1 tags, 2
// resources, 3 values): the url layout for resources, the tag layout
// otherwise.
constexpr DictionaryLayout dictionary_layout(std::size_t dimension) {
  return dimension == 2 ? DictionaryLayout::kUrl : DictionaryLayout::kTag;
}

// Appends `label` to *out in the escaped form described above.
void append_escaped_label(std::string_view label, std::string* out);

// Appends the line, line end included, of `code` and `label` in `layout`.
void append_dictionary_entry(DictionaryLayout layout, uint32_t code, std::string_view label, std::string* out);

// The same in the tag layout and in the url layout.
void append_tag_layout_entry(uint32_t code, std::string_view label, std::string* out);
void append_url_layout_entry(uint32_t code, std::string_view label, std::string* out);

// Returns `text` with its `%XX` escapes decoded.
std::string decode_label(std::string_view text);

// One line of a dictionary: its code and its label as written (still
// escaped; decode_label decodes it).
struct DictionaryEntry {
  int32_t code = 0;
  std::string_view label;
};

// Reads one line, without its line end (a CR before it already dropped),
// in `layout`. Returns nothing for an empty line (a line of blanks is not
// empty), the entry for a good one,
// or what is wrong ("expected five fields, found 3", "code 'x' is not an
// integer": a code that is not an integer in the signed 32-bit range).
std::variant<std::monostate, DictionaryEntry, std::string> read_dictionary_entry(std::string_view line,
                                                                                DictionaryLayout layout);

#endif  // QUADMINE_PREPARED_SET_DICTIONARY_FORMAT_H_
