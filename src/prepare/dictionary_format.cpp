/*
 * Builds dictionary lines by appending to the caller's string, keeping what it already holds. Both
 * layout functions pass the label through the table-driven escaper, so no label can add a field or
 * a line end.
 */
#include "prepare/dictionary_format.h"

#include <array>
#include <charconv>

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (size_t byte = 0; byte <= 0x20; ++byte) escaped[byte] = true;
  escaped[0x7F] = true;
  escaped['%'] = true;
  return escaped;
}();

void append_code(uint32_t code, std::string* out) {
  // Ten digits hold the largest code, 4294967295, so the conversion cannot run out of room.
  char digits[10];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code);
  out->append(digits, end);
}

}  // namespace

void append_escaped_label(std::string_view label, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Labels rarely need escapes: runs of plain bytes are appended whole
  // rather than a byte at a time.
  size_t start = 0;
  for (size_t i = 0; i < label.size(); ++i) {
    // Plain char may be signed; without the cast a UTF-8 byte could become a negative index.
    const auto byte = static_cast<unsigned char>(label[i]);
    if (!kEscaped[byte]) continue;
    out->append(label.data() + start, i - start);
    // The two nibbles pick the hex digits: `a b%` becomes `a%20b%25`.
    const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out->append(escape, 3);
    start = i + 1;
  }
  out->append(label.data() + start, label.size() - start);
}

void append_tag_layout_entry(uint32_t code, std::string_view label, std::string* out) {
  append_escaped_label(label, out);
  out->append(" 0 ");
  append_code(code, out);
  out->append(" 0 -\n");
}

void append_url_layout_entry(uint32_t code, std::string_view label, std::string* out) {
  out->append("- 0 0 ");
  append_code(code, out);
  out->push_back(' ');
  append_escaped_label(label, out);
  out->push_back('\n');
}
