#include "label/dictionary.h"

#include <charconv>
#include <optional>
#include <vector>

#include "common/set_identity.h"
#include "label/failure.h"
#include "label/input_file.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string decode_label(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void Dictionary::load(const std::string& path, DictionaryLayout layout, std::size_t max_line_length) {
  InputFile input(path, "dictionary", 1 << 16, max_line_length);
  read(input, layout);
}

void Dictionary::parse(std::string_view content, DictionaryLayout layout,
                       const std::string& name) {
  InputFile input = InputFile::from_text(content, name);
  read(input, layout);
}

void Dictionary::read(InputFile& input, DictionaryLayout layout) {
  name_ = input.name();
  labels_.clear();
  identity_.reset();
  const size_t code_field = layout == DictionaryLayout::kTag ? 2 : 3;
  const size_t label_field = layout == DictionaryLayout::kTag ? 0 : 4;
  int64_t line_number = 0;
  std::vector<std::string_view> fields;
  while (const std::optional<std::string_view> next = input.next_line()) {
    ++line_number;
    std::string_view line = *next;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    fields.clear();
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
      const size_t start = pos;
      while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
      if (pos > start) fields.push_back(line.substr(start, pos - start));
    }
    const std::string where = name_ + ":" + std::to_string(line_number) + ": ";
    if (fields.size() != 5) {
      throw label_failure(where + "expected five fields, found " + std::to_string(fields.size()));
    }
    const std::string_view code_text = fields[code_field];
    int32_t code = 0;
    const auto [end_pointer, ec] =
        std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
    if (ec != std::errc() || end_pointer != code_text.data() + code_text.size()) {
      throw label_failure(where + "code '" + std::string(code_text) + "' is not an integer");
    }
    if (code == 0) {
      if (std::optional<std::string> identity = identity_of_entry_label(fields[label_field])) {
        if (identity_ || labels_.count(0) != 0) {
          throw label_failure(where + "code 0 appears twice");
        }
        identity_ = std::move(identity);
        continue;
      }
      if (identity_) throw label_failure(where + "code 0 appears twice");
    }
    if (!labels_.emplace(code, decode_label(fields[label_field])).second) {
      throw label_failure(where + "code " + std::to_string(code) + " appears twice");
    }
    if (labels_.size() == 1 || code < smallest_) smallest_ = code;
    if (labels_.size() == 1 || code > largest_) largest_ = code;
  }
}

const std::string* Dictionary::find(int32_t code) const {
  const auto it = labels_.find(code);
  return it == labels_.end() ? nullptr : &it->second;
}
