/*
 * Checks how a Dictionary turns the lines of a label file into a map from integer codes to labels.
 * Most tests parse text held in memory in one of two layouts, then look codes up or compare the
 * message of the UserError raised; the last one also loads from paths that cannot be read.
 * Messages name the source given to parse and the line, counted from 1.
 */
#include "label/dictionary.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "common/error.h"
#include "temp_dir.h"

namespace {

// An escape is a percent sign and two hexadecimal digits of either case. Anything else, such as
// "50%", "%2" or "%zz", stays as written and is no error. Escapes give bytes, so "%C3%A9" becomes
// one two-byte UTF-8 character.
TEST(DictionaryTest, DecodesPercentEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"bug%20fix", "bug fix"},  {"100%25", "100%"},  {"%0d%0A", "\r\n"},
      {"%00", std::string(1, '\0')}, {"50%", "50%"}, {"%2", "%2"},
      {"%zz%4", "%zz%4"},        {"Zoë", "Zoë"},     {"%C3%A9", "é"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decode_label(text), expected) << text;
}

// Both layouts have five fields. The tag layout has the label first and the code third; the URL
// layout has the code fourth and the label last. Empty lines are skipped, CRLF is accepted and the
// last line needs no line end.
TEST(DictionaryTest, ReadsBothLayouts) {
  Dictionary tags;
  tags.parse("fix 0 0 0 -\r\n\nbug%20fix 0 7 0 -\n", DictionaryLayout::kTag, "t");
  // Asserted because the next line dereferences the result, and find gives null for an unknown
  // code.
  ASSERT_NE(tags.find(7), nullptr);
  EXPECT_EQ(*tags.find(7), "bug fix");
  EXPECT_EQ(*tags.find(0), "fix");
  EXPECT_EQ(tags.find(1), nullptr);

  Dictionary files;
  files.parse("- 0 0 12 src/a%20b.c\n- 0 0 -3 x", DictionaryLayout::kUrl, "f");
  EXPECT_EQ(*files.find(12), "src/a b.c");
  EXPECT_EQ(*files.find(-3), "x");
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.smallest(), -3);
  EXPECT_EQ(files.largest(), 12);
}

// What quadmine-prepare writes in a dictionary's first line is the set's
// identity, not a label; a code-0 label of another text stays a label.
TEST(DictionaryTest, TheSetIdentityIsNoLabel) {
  // An identity is the prefix followed by exactly 32 hexadecimal digits. With one digit more, as
  // in the last dictionary of this test, the text is an ordinary label with code 0.
  const std::string identity = "0123456789abcdef0123456789abcdef";
  Dictionary tags;
  tags.parse("quadmine-set:" + identity + " 0 0 0 -\nfix 0 1 0 -\n", DictionaryLayout::kTag, "t");
  EXPECT_EQ(tags.identity(), identity);
  EXPECT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags.find(0), nullptr);
  EXPECT_EQ(tags.smallest(), 1);
  Dictionary files;
  files.parse("- 0 0 1 a.c\n- 0 0 0 quadmine-set:" + identity + "\n", DictionaryLayout::kUrl, "f");
  EXPECT_EQ(files.identity(), identity);
  EXPECT_EQ(files.size(), 1u);
  Dictionary other;
  other.parse("quadmine-set:" + identity + "0 0 0 0 -\n", DictionaryLayout::kTag, "o");
  EXPECT_EQ(other.identity(), std::nullopt);
  EXPECT_EQ(other.size(), 1u);
}

TEST(DictionaryTest, BadLinesNameFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a 0 1 0 -\nb 0 2 0\n", "d:2: expected five fields, found 4"},
      {"a 0 1 0 - extra\n", "d:1: expected five fields, found 6"},
      {"a 0 x 0 -\n", "d:1: code 'x' is not an integer"},
      {"a 0 99999999999 0 -\n", "d:1: code '99999999999' is not an integer"},
      {"a 0 1 0 -\n\nb 0 1 0 -\n", "d:3: code 1 appears twice"},
      {"quadmine-set:0123456789abcdef0123456789abcdef 0 0 0 -\nzero 0 0 0 -\n", "d:2: code 0 appears twice"},
      {"zero 0 0 0 -\nquadmine-set:0123456789abcdef0123456789abcdef 0 0 0 -\n", "d:2: code 0 appears twice"},
  };
  for (const auto& [content, expected] : cases) {
    Dictionary dictionary;
    try {
      dictionary.parse(content, DictionaryLayout::kTag, "d");
      ADD_FAILURE() << content << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "quadmine-label: " + expected + "\n");
    }
  }
  // A directory opens on POSIX, and used to read as an empty dictionary.
  TempDir scratch;
  // The system's cause must reach the message, so each path is paired with the errno it should
  // give.
  const std::pair<std::string, int> unreadable[] = {{"/nonexistent/x.dict", ENOENT},
                                                     {scratch.path(), EISDIR}};
  for (const auto& [path, error_number] : unreadable) {
    Dictionary dictionary;
    try {
      dictionary.load(path, DictionaryLayout::kTag);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "quadmine-label: cannot read dictionary " + path +
                                               ": " + std::strerror(error_number) + "\n");
    }
  }
}

}  // namespace
