#ifndef QUADMINE_TESTS_LABEL_UTF8_SAFE_READER_H_
#define QUADMINE_TESTS_LABEL_UTF8_SAFE_READER_H_

// The way back from utf8_safe_label (label/listing.h), as a reader of the
// JSON Lines would write it; shared by the tests and the fuzz target.

#include <string>
#include <string_view>

// The label that utf8_safe_label turned into `text`: U+FFFD U+FFFD is
// U+FFFD, U+FFFD then a character from U+0080 to U+00FF is that byte; any
// other byte is itself.
inline std::string read_utf8_safe_label(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string label;
  while (!text.empty()) {
    if (text.substr(0, 3) != kReplacement) {
      label.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(3);
    if (text.substr(0, 3) == kReplacement) {
      label.append(kReplacement);
      text.remove_prefix(3);
    } else if (text.size() >= 2) {
      // U+0080 to U+00FF: 110000xx 10xxxxxx.
      const auto high = static_cast<unsigned char>(text[0]);
      const auto low = static_cast<unsigned char>(text[1]);
      label.push_back(static_cast<char>(((high & 0x03) << 6) | (low & 0x3F)));
      text.remove_prefix(2);
    }
  }
  return label;
}

#endif  // QUADMINE_TESTS_LABEL_UTF8_SAFE_READER_H_
