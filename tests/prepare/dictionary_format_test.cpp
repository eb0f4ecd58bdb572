/*
 * Checks how labels are made fit for dictionary lines, where blanks separate fields and a newline
 * ends an entry, and how tag and resource entries are laid out.
 */
#include "prepare/dictionary_format.h"

#include <gtest/gtest.h>

namespace {

TEST(DictionaryFormatTest, EscapesBlanksControlsAndPercentOnly) {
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
  std::string out;
  // Both calls append to one string. The code is the third field of a tag entry and the fourth of
  // a resource entry.
  append_tag_layout_entry(3, "bug fix", &out);
  append_url_layout_entry(12, "docs/a b.md", &out);
  EXPECT_EQ(out, "bug%20fix 0 3 0 -\n- 0 0 12 docs/a%20b.md\n");
}

}  // namespace
