/*
 * Checks that labels survive being written into lines of five blank-separated fields. Blanks,
 * control bytes and percent signs become % and two hex digits, so a label cannot split its field
 * or its line. Reading a line gives an entry, nothing for an empty line, or the text of a fault.
 */
#include "prepared_set/dictionary_format.h"

#include <gtest/gtest.h>

namespace {

TEST(DictionaryFormatTest, EscapesBlanksControlsAndPercentOnly) {
  // The percent sign is escaped too, or the label "%20" would read back as a blank. The NUL case
  // passes its length, since the string would otherwise end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"%20", "%2520"},
      {"tab\there", "tab%09here"},
      {"line\r\nend", "line%0D%0Aend"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"del\x7F", "del%7F"},
      {"Zoë,\"q\"'-", "Zoë,\"q\"'-"},
      {"東京", "東京"},
      {"", ""},
      {" edges ", "%20edges%20"},
      {"%%\n", "%25%25%0A"},
  };
  for (const auto& [label, expected] : cases) {
    std::string out;
    append_escaped_label(label, &out);
    EXPECT_EQ(out, expected) << label;
  }
}

TEST(DictionaryFormatTest, LayoutsKeepFiveFields) {
  // Both calls append to the same string, so the second must leave the first line intact.
  std::string out;
  append_tag_layout_entry(3, "bug fix", &out);
  append_url_layout_entry(12, "docs/a b.md", &out);
  EXPECT_EQ(out, "bug%20fix 0 3 0 -\n- 0 0 12 docs/a%20b.md\n");
}

}  // namespace

namespace {

// Both layouts read back what they write; a line of blanks is no empty line.
TEST(DictionaryFormatTest, EntriesReadBackInBothLayouts) {
  for (const DictionaryLayout layout : {DictionaryLayout::kTag, DictionaryLayout::kUrl}) {
    std::string line;
    append_dictionary_entry(layout, 42, "a b%", &line);
    // Drops the line end that the writer adds, as the reader is given the line without it.
    line.pop_back();
    const auto read = read_dictionary_entry(line, layout);
    ASSERT_TRUE(std::holds_alternative<DictionaryEntry>(read)) << line;
    EXPECT_EQ(std::get<DictionaryEntry>(read).code, 42);
    EXPECT_EQ(decode_label(std::get<DictionaryEntry>(read).label), "a b%");
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_dictionary_entry("", DictionaryLayout::kTag)));
  // 2147483648 is one more than a signed 32-bit integer holds, and is refused with the same words
  // as a code that is no number.
  const std::pair<std::string, std::string> faults[] = {
      {" \t", "expected five fields, found 0"},
      {"a 0 1 0 - extra", "expected five fields, found 6"},
      {"a 0 x 0 -", "code 'x' is not an integer"},
      {"a 0 2147483648 0 -", "code '2147483648' is not an integer"},
  };
  for (const auto& [line, fault] : faults) {
    const auto read = read_dictionary_entry(line, DictionaryLayout::kTag);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << line;
    EXPECT_EQ(std::get<std::string>(read), fault);
  }
  EXPECT_EQ(dictionary_layout(2), DictionaryLayout::kUrl);
  EXPECT_EQ(dictionary_layout(3), DictionaryLayout::kTag);
}

}  // namespace
