#include "run_common/base_reader.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base_from_text.h"

#include "common/error.h"

namespace {

using Quad = std::array<int32_t, 4>;

TEST(BaseReaderTest, DecidesEachLine) {
  struct Case {
    std::string line;
    LineKind kind;
    Quad fields;
  } cases[] = {
      {"1 2 3 4", LineKind::kTransaction, {1, 2, 3, 4}},
      {"  1\t2  3 4 trailing text", LineKind::kTransaction, {1, 2, 3, 4}},
      {"1 2 3 4 5.5x", LineKind::kTransaction, {1, 2, 3, 4}},
      {"-1 +2 -3 4\r", LineKind::kTransaction, {-1, 2, -3, 4}},
      {"\v1\f2 3 4", LineKind::kTransaction, {1, 2, 3, 4}},
      {"-2147483648 2147483647 0 0", LineKind::kTransaction, {INT32_MIN, INT32_MAX, 0, 0}},
      {"", LineKind::kBlank, {}},
      {" \t\r", LineKind::kBlank, {}},
      {"1 2 3", LineKind::kMalformed, {}},
      {"1,2,3,4", LineKind::kMalformed, {}},
      {"12abc 3 4 5", LineKind::kMalformed, {}},
      {"x 1 2 3 4", LineKind::kMalformed, {}},
      {"1 2 - 3 4", LineKind::kMalformed, {}},
      {"2147483648 1 1 1", LineKind::kMalformed, {}},
      {"1 1 1 -2147483649", LineKind::kMalformed, {}},
      {std::string("1 2\0 3 4", 8), LineKind::kMalformed, {}},
      // Fields are whole tokens: shifted or decimal columns are refused.
      {"1-2-3-4", LineKind::kMalformed, {}},
      {"1 2 3 4.5", LineKind::kMalformed, {}},
      {"1.5e3 2 3 4", LineKind::kMalformed, {}},
      {"2024-05 10 100 5", LineKind::kMalformed, {}},
      {"1 2 3 2024-05", LineKind::kMalformed, {}},
      {"1 2 3 4,", LineKind::kMalformed, {}},
  };
  for (const Case& c : cases) {
    int32_t fields[4] = {};
    EXPECT_EQ(parse_base_line(c.line, fields), c.kind) << c.line;
    if (c.kind == LineKind::kTransaction) {
      EXPECT_EQ((Quad{fields[0], fields[1], fields[2], fields[3]}), c.fields) << c.line;
    }
  }
}

// Reads `text` as a base file; returns the transactions with their line
// numbers, or the error message.
struct ReadResult {
  std::vector<std::pair<int64_t, Quad>> lines;
  std::string error;
};

ReadResult read_text(const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  ReadResult result;
  try {
    BaseReader reader(file);
    int32_t f[4];
    while (reader.next(f)) result.lines.push_back({reader.line_number(), {f[0], f[1], f[2], f[3]}});
  } catch (const UserError& error) {
    result.error = error.what();
  }
  std::fclose(file);
  return result;
}

TEST(BaseReaderTest, LineEndsAndLineNumbers) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int64_t> numbers;  // line numbers of the transactions read
  } cases[] = {
      {"LF", "1 1 1 1\n2 2 2 2\n", {1, 2}},
      {"no final line end", "1 1 1 1\n2 2 2 2", {1, 2}},
      {"CRLF", "1 1 1 1\r\n2 2 2 2\r\n", {1, 2}},
      {"lone CR", "1 1 1 1\r2 2 2 2\r", {1, 2}},
      {"CR CR LF is a blank line between", "1 1 1 1\r\r\n2 2 2 2", {1, 3}},
      {"blank lines count", "\n  \n1 1 1 1\n\r\n\t\n2 2 2 2\n\n", {3, 6}},
      {"empty", "", {}},
      {"blank only", "\n\n \n", {}},
  };
  for (const Case& c : cases) {
    const ReadResult result = read_text(c.text);
    EXPECT_EQ(result.error, "") << c.name;
    std::vector<int64_t> numbers;
    for (const auto& line : result.lines) numbers.push_back(line.first);
    EXPECT_EQ(numbers, c.numbers) << c.name;
  }
}

TEST(BaseReaderTest, LongLinesAreDecidedWithoutBeingKept) {
  // A tail of several read chunks after the fourth field is skipped; so is a
  // long run of blanks before a field.
  const std::string tail(3 << 20, 'x');
  const std::string blanks(3 << 20, ' ');
  const ReadResult result = read_text("1 2 3 4 " + tail + "\n" + blanks + "5 6 7 8\n");
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[1], (std::pair<int64_t, Quad>{2, {5, 6, 7, 8}}));
}

TEST(BaseReaderTest, MalformedLineIsNamedAndShownCut) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"third line", "1 1 1 1\n\n3 five 6 7\n4 4 4 4\n",
       "\nERROR : Ligne 3 de la base mal formee (quatre entiers attendus) : \"3 five 6 7\"\n"},
      {"lone CR before it", "1 1 1 1\r2 2 2 2\r\nx\n",
       "\nERROR : Ligne 3 de la base mal formee (quatre entiers attendus) : \"x\"\n"},
      {"binary bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(1000, '\0'),
       "\nERROR : Ligne 1 de la base mal formee (quatre entiers attendus) : \"" +
           std::string("?ELF") + std::string(76, '?') + "...\"\n"},
      {"exactly 80 bytes", "1 2 3" + std::string(75, 'z'),
       "\nERROR : Ligne 1 de la base mal formee (quatre entiers attendus) : \"1 2 3" +
           std::string(75, 'z') + "\"\n"},
      {"too few fields at the end", "1 1 1 1\n1 2 3",
       "\nERROR : Ligne 2 de la base mal formee (quatre entiers attendus) : \"1 2 3\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.text).error, c.message) << c.name;
}

TEST(BaseReaderTest, EndlessBinaryInputIsRefusedAtOnce) {
  std::FILE* zero = std::fopen("/dev/zero", "r");
  ASSERT_NE(zero, nullptr);
  BaseReader reader(zero);
  int32_t f[4];
  EXPECT_THROW(reader.next(f), UserError);
  std::fclose(zero);
}

}  // namespace
