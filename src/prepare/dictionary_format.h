#ifndef QUADMINE_PREPARE_DICTIONARY_FORMAT_H_
#define QUADMINE_PREPARE_DICTIONARY_FORMAT_H_

// The dictionary lines that quadmine-prepare writes, in the two layouts of
// the dictionaries kept beside the real bases: five fields separated by
// single spaces, the tag layout `LABEL 0 CODE 0 -` and the url layout
// `- 0 0 CODE LABEL`. A label is written with every byte that is white
// space or a control character (0x00-0x20, 0x7F) or `%` turned into `%XX`
// (upper-case hex), so that it stays one field; every other byte, UTF-8
// included, is written as it is.

#include <cstdint>
#include <string>
#include <string_view>

// Appends `label` to *out in the escaped form described above.
void append_escaped_label(std::string_view label, std::string* out);

// Appends the line, line end included, of `code` and `label` in the tag
// layout.
void append_tag_layout_entry(uint32_t code, std::string_view label, std::string* out);

// Appends the line, line end included, of `code` and `label` in the url
// layout.
void append_url_layout_entry(uint32_t code, std::string_view label, std::string* out);

#endif  // QUADMINE_PREPARE_DICTIONARY_FORMAT_H_
