/*
 * Writes and reads dictionary lines, each pairing an integer code with a label. On the way out the
 * label is escaped first, so no blank inside it can be taken for a field boundary; on the way in
 * read_dictionary_entry splits at blanks and leaves the label escaped until decode_label is
 * called. The appending functions add to the caller's string and never clear it, so many lines can
 * be gathered in one buffer.
 */
#include "prepared_set/dictionary_format.h"

#include <array>
#include <charconv>

namespace {

// Computed at compile time. `%` is in the table so that decoding restores the label: `%41` is
// written `%2541`, which decodes to `%41` and not to `A`.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (size_t byte = 0; byte <= 0x20; ++byte) escaped[byte] = true;
  escaped[0x7F] = true;
  escaped['%'] = true;
  return escaped;
}();

void append_code(uint32_t code, std::string* out) {
  // The largest uint32_t, 4294967295, has ten digits, so to_chars cannot run out of room and ec
  // needs no test.
  char digits[10];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, code);
  out->append(digits, end);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void append_escaped_label(std::string_view label, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Labels rarely need escapes: runs of plain bytes are appended whole
  // rather than a byte at a time.
  size_t start = 0;
  for (size_t i = 0; i < label.size(); ++i) {
    // Without the cast a byte from 0x80 up could be a negative index where char is signed.
    const auto byte = static_cast<unsigned char>(label[i]);
    if (!kEscaped[byte]) continue;
    out->append(label.data() + start, i - start);
    const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out->append(escape, 3);
    // The next plain run starts after the escaped byte. For `a b`: `a` is appended, then `%20`,
    // start becomes 2, and the tail `b` follows after the loop.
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

void append_dictionary_entry(DictionaryLayout layout, uint32_t code, std::string_view label, std::string* out) {
  if (layout == DictionaryLayout::kUrl) {
    append_url_layout_entry(code, label, out);
  } else {
    append_tag_layout_entry(code, label, out);
  }
}

std::string decode_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a `%4` at the end stays as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Steps over the digits so that a decoded `%` is not scanned again as the start of another
      // escape.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::variant<std::monostate, DictionaryEntry, std::string> read_dictionary_entry(std::string_view line,
                                                                                DictionaryLayout layout) {
  if (line.empty()) return std::monostate();
  std::string_view fields[5];
  size_t count = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    // Blanks at the end of the line leave an empty stretch, which is not a field.
    if (pos == start) continue;
    // Counting goes on past five so that the message gives the true number, while the test keeps
    // the array in bounds.
    if (count < 5) fields[count] = line.substr(start, pos - start);
    ++count;
  }
  if (count != 5) return "expected five fields, found " + std::to_string(count);
  const std::string_view code_text = fields[layout == DictionaryLayout::kTag ? 2 : 3];
  DictionaryEntry entry;
  const auto [end, ec] = std::from_chars(code_text.data(), code_text.data() + code_text.size(), entry.code);
  // Reaching the end matters as much as ec: `12x` parses as 12 but stops at the `x`. A value past
  // int32_t sets ec.
  if (ec != std::errc() || end != code_text.data() + code_text.size()) {
    return "code '" + std::string(code_text) + "' is not an integer";
  }
  // The label is a view into `line`, so the entry must not outlive the line's storage.
  entry.label = fields[layout == DictionaryLayout::kTag ? 0 : 4];
  return entry;
}
