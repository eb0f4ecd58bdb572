#include "run_common/base_reader.h"

#include <array>
#include <cctype>
#include <random>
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

TEST(BaseReaderTest, FieldsOfEveryLengthReadAsTheParserDecides) {
  // Each field form in each of the four places, followed by each kind of
  // byte, with plenty of bytes after it: the reader takes such lines in one
  // go, eight bytes of a field at a time, and must decide them as the
  // byte-by-byte parser does, line by line.
  const char* forms[] = {"0",         "7",          "42",          "1234567",     "12345678",   "99999999",
                         "123456789", "2147483647", "2147483648",  "-2147483648", "00000000",   "000000000042",
                         "+9",        "-12345678",  "10000000000", "0000000",     "98765432100"};
  const char* afters[] = {" ", "\t", "\v", "\f", "\n", "\r\n", "\r", "/", ":", "x", "-", ".5", "\x80"};
  const std::string padding = "\n11111111 2 3 4\n";
  for (const char* form : forms) {
    for (const char* after : afters) {
      for (int place = 0; place < 4; ++place) {
        // The first line is read before the block it starts is in the
        // buffer: the line under test comes second.
        std::string text = "1 1 1 1\n";
        for (int k = 0; k < 4; ++k) text += std::string(k == place ? form : "5") + (k == place ? after : " ");
        text += padding;
        SCOPED_TRACE(text);
        // What the parser decides, line by line (LF, CRLF or CR ends one).
        std::vector<Quad> expected;
        bool malformed = false;
        for (std::size_t start = 0; start < text.size() && !malformed;) {
          std::size_t end = text.find_first_of("\r\n", start);
          if (end == std::string::npos) end = text.size();
          int32_t f[4];
          const LineKind kind = parse_base_line(std::string_view(text).substr(start, end - start), f);
          if (kind == LineKind::kTransaction) expected.push_back({f[0], f[1], f[2], f[3]});
          malformed = kind == LineKind::kMalformed;
          start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        }
        const ReadResult result = read_text(text);
        EXPECT_EQ(result.error.empty(), !malformed) << result.error;
        std::vector<Quad> read;
        for (const auto& line : result.lines) read.push_back(line.second);
        if (!malformed) {
          EXPECT_EQ(read, expected);
        }
      }
    }
  }
}

TEST(BaseReaderTest, RoomForTheLinesLeft) {
  // Every transaction line counts: the shortest lines, the last one
  // without its line end, from the file's current position.
  std::FILE* file = std::tmpfile();
  const std::string text = "0 0 0 0\n1 2 3 4\n0 0 0 0";
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  EXPECT_GE(most_transactions_left(file), 3u);
  std::fseek(file, 8, SEEK_SET);
  EXPECT_GE(most_transactions_left(file), 2u);
  EXPECT_LE(most_transactions_left(file), 3u);
  std::fclose(file);
  // A pipe has no size to go by.
  std::FILE* pipe = popen("true", "r");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(most_transactions_left(pipe), 0u);
  pclose(pipe);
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

// The reader takes most lines in one go and the others byte by byte; over
// lines of every kind, cut anywhere by its read blocks, it must decide each
// line exactly as the line parser does, number it alike, and name the first
// malformed line wherever it falls.
TEST(BaseReaderTest, ReadsEveryLineAsTheParserDecidesIt) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* integers[] = {"0", "7", "-3", "+12", "007", "2147483647", "-2147483648", "2147483648", "-", "1x"};
  const char* blanks[] = {" ", "\t", "  ", "\v", "\f"};
  const char* ends[] = {"\n", "\r\n", "\r"};
  auto random_line = [&] {
    std::string line;
    const int fields = pick(10) == 0 ? pick(6) : 4;
    if (pick(4) == 0) line += blanks[pick(5)];
    for (int k = 0; k < fields; ++k) {
      if (k > 0) line += blanks[pick(5)];
      line += pick(8) == 0 ? integers[pick(10)] : integers[pick(3)];
    }
    if (pick(5) == 0) line += std::string(blanks[pick(5)]) + "tail 9";
    return line;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    std::vector<std::pair<int64_t, Quad>> expected;
    std::string expected_error;
    std::string previous_end;
    for (int64_t number = 1; text.size() < (std::size_t{5} << 19); ++number) {
      // The first rounds hold no malformed line, so that they read through.
      std::string line;
      int32_t f[4];
      LineKind kind;
      do {
        line = random_line();
        if (line.empty() && previous_end == "\r") line = " ";  // "\r" then "\n" would be one end
        kind = parse_base_line(line, f);
      } while (round < 2 && kind == LineKind::kMalformed);
      if (kind == LineKind::kTransaction) expected.push_back({number, {f[0], f[1], f[2], f[3]}});
      if (kind == LineKind::kMalformed && expected_error.empty()) {
        std::string shown;
        for (std::size_t i = 0; i < line.size() && i < 80; ++i) {
          shown += std::isprint(static_cast<unsigned char>(line[i])) ? line[i] : '?';
        }
        if (line.size() > 80) shown += "...";
        expected_error = "\nERROR : Ligne " + std::to_string(number) +
                         " de la base mal formee (quatre entiers attendus) : \"" + shown + "\"\n";
      }
      previous_end = ends[pick(3)];
      text += line + previous_end;
    }
    const ReadResult result = read_text(text);
    EXPECT_EQ(result.error, expected_error);
    const std::size_t read = result.lines.size();
    ASSERT_LE(read, expected.size());
    for (std::size_t i = 0; i < read; ++i) ASSERT_EQ(result.lines[i], expected[i]) << i;
    if (expected_error.empty()) {
      EXPECT_EQ(read, expected.size());
    }
  }
  // A malformed line cut by the end of a read block, shown whole.
  const std::string line(90, 'q');
  const std::size_t block = std::size_t{1} << 20;
  std::string text;
  int64_t lines = 0;
  while (text.size() + 8 < block - 40) {
    text += "1 2 3 4\n";
    ++lines;
  }
  text += std::string(block - 40 - text.size(), ' ') + "\n";
  text += line + "\n1 1 1 1\n";
  EXPECT_EQ(read_text(text).error, "\nERROR : Ligne " + std::to_string(lines + 2) +
                                       " de la base mal formee (quatre entiers attendus) : \"" +
                                       std::string(80, 'q') + "...\"\n");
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
