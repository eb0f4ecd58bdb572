/*
 * Fills a code-to-label map from dictionary text and looks codes up in it. load() and parse()
 * differ just in where their InputFile gets its bytes; both hand it to read(), which replaces the
 * earlier labels and identity, then takes one entry per line. An entry of code 0 can become the
 * set's identity instead of a label. find() returns a pointer into the map, so a later read()
 * invalidates it.
 */
#include "label/dictionary.h"

#include <optional>
#include <variant>

#include "common/set_identity.h"
#include "common/error.h"
#include "label/input_file.h"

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
  // Skipped lines are counted too, so the number in a message is the line's place in the input.
  int64_t line_number = 0;
  while (const std::optional<std::string_view> next = input.next_line()) {
    ++line_number;
    std::string_view line = *next;
    // One LF and then one CR are dropped: "a\r\n" gives "a", while "a\r\r\n" keeps one CR.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto read = read_dictionary_entry(line, layout);
    if (std::holds_alternative<std::monostate>(read)) continue;
    const std::string where = name_ + ":" + std::to_string(line_number) + ": ";
    if (const std::string* fault = std::get_if<std::string>(&read)) throw label_failure(where + *fault);
    const auto [code, label] = std::get<DictionaryEntry>(read);
    if (code == 0) {
      if (std::optional<std::string> identity = identity_of_entry_label(label)) {
        // This catches a second identity, and an identity that comes after an ordinary label of
        // code 0; the check below catches the opposite order.
        if (identity_ || labels_.count(0) != 0) {
          throw label_failure(where + "code 0 appears twice");
        }
        identity_ = std::move(identity);
        continue;
      }
      if (identity_) throw label_failure(where + "code 0 appears twice");
    }
    // emplace leaves the map unchanged when the code is already there, and that is how a duplicate
    // shows.
    if (!labels_.emplace(code, decode_label(label)).second) {
      throw label_failure(where + "code " + std::to_string(code) + " appears twice");
    }
    // The first label sets both bounds, whatever they held before: codes 5, 2, 9 give 5 and 5,
    // then 2 and 5, then 2 and 9.
    if (labels_.size() == 1 || code < smallest_) smallest_ = code;
    if (labels_.size() == 1 || code > largest_) largest_ = code;
  }
}

const std::string* Dictionary::find(int32_t code) const {
  const auto it = labels_.find(code);
  return it == labels_.end() ? nullptr : &it->second;
}
