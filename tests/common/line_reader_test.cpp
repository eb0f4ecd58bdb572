#include "common/line_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

UserError plain_failure(const std::string& what) { return UserError(what); }

// A source handing `text` over in pieces of at most `cut` bytes, counting
// what it handed.
struct PieceSource {
  std::string text;
  size_t cut;
  size_t at = 0;
  ssize_t operator()(char* buffer, size_t size) {
    const size_t n = std::min({size, cut, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return static_cast<ssize_t>(n);
  }
};

// The lines as "OFFSET:LINE", or the failure's text last.
std::vector<std::string> lines_of(const std::string& text, LineFormat format, size_t cut, size_t block) {
  std::vector<std::string> seen;
  LineReader reader(PieceSource{text, cut}, "in", "in", format, plain_failure, block);
  try {
    while (const auto line = reader.next()) {
      seen.push_back(std::to_string(reader.line_offset()) + ":" + std::string(*line));
      EXPECT_EQ(reader.line_number(), static_cast<int64_t>(seen.size()));
    }
  } catch (const UserError& error) {
    seen.push_back(error.what());
  }
  return seen;
}

// Every piece and block size splits alike: lines whole, their ends kept,
// offsets from the start, CRLF kept whole when a piece cuts it.
TEST(LineReaderTest, SplitsAlikeWhateverThePiecesAndBlocks) {
  const struct {
    const char* name;
    std::string text;
    bool any_line_end;
    bool drop_mark;
    std::vector<std::string> lines;
  } cases[] = {
      {"LF only keeps CRs in the line", "a\r\nb\rc\n\nlast", false, false,
       {"0:a\r\n", "3:b\rc\n", "7:\n", "8:last"}},
      {"any line end", "a\r\nb\rc\n\r\n\rlast\r", true, false,
       {"0:a\r\n", "3:b\r", "5:c\n", "7:\r\n", "9:\r", "10:last\r"}},
      {"a mark dropped only at the start", "\xEF\xBB\xBFx\n\xEF\xBB\xBFy", true, true,
       {"3:x\n", "5:\xEF\xBB\xBFy"}},
      {"a mark kept when not asked", "\xEF\xBB\xBFx", false, false, {"0:\xEF\xBB\xBFx"}},
      {"a short file with no mark", "ab", true, true, {"0:ab"}},
      {"nothing", "", true, true, {}},
  };
  for (const auto& c : cases) {
    LineFormat format;
    format.any_line_end = c.any_line_end;
    format.drop_byte_order_mark = c.drop_mark;
    for (size_t cut : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1000}}) {
      for (size_t block : {size_t{1}, size_t{2}, size_t{4}, size_t{64}}) {
        EXPECT_EQ(lines_of(c.text, format, cut, block), c.lines) << c.name << ", cut " << cut << ", block " << block;
      }
    }
  }
}

// A line of the limit's length is read, its line end aside; one byte more
// is the error, naming the line, wherever the blocks fall.
TEST(LineReaderTest, LinesPastTheLimitAreOneError) {
  const std::string at_limit(10, 'x');
  const std::string past = "in:3: line longer than 10 bytes (--max-line-length raises the limit)";
  for (bool any : {false, true}) {
    LineFormat format;
    format.any_line_end = any;
    format.max_length = 10;
    for (size_t block : {size_t{1}, size_t{3}, size_t{10}, size_t{11}, size_t{12}, size_t{64}}) {
      for (const char* end : {"\n", "\r\n"}) {
        if (!any && std::string(end) == "\r\n") continue;
        const std::string text = "a\n" + at_limit + end + at_limit + "y" + end + "z\n";
        const std::vector<std::string> seen = lines_of(text, format, 1000, block);
        ASSERT_EQ(seen.size(), 3u) << block;
        EXPECT_EQ(seen[1], "2:" + at_limit + end) << block;
        EXPECT_EQ(seen[2], past) << block;
      }
      // The last line, without a line end, too.
      EXPECT_EQ(lines_of(at_limit, format, 1000, block), std::vector<std::string>{"0:" + at_limit});
      EXPECT_EQ(lines_of(at_limit + "y", format, 1000, block).back(),
                "in:1: line longer than 10 bytes (--max-line-length raises the limit)");
    }
  }
}

// An endless line (/dev/zero) is refused once the limit is passed, having
// read about the limit and a block, not the source to its end.
TEST(LineReaderTest, AnEndlessLineStopsAtTheLimit) {
  size_t handed = 0;
  const ByteSource zeros = [&](char* buffer, size_t size) {
    std::memset(buffer, 0, size);
    handed += size;
    return static_cast<ssize_t>(size);
  };
  LineFormat format;
  format.max_length = 1 << 20;
  LineReader reader(zeros, "zeros", "zeros", format, plain_failure, 4096);
  EXPECT_THROW(reader.next(), UserError);
  EXPECT_GT(handed, size_t{1} << 20);
  EXPECT_LE(handed, (size_t{1} << 20) + 2 * 4096);
}

TEST(LineReaderTest, AFailedReadNamesTheSourceAndItsCause) {
  const ByteSource failing = [](char*, size_t) {
    errno = EIO;
    return ssize_t{-1};
  };
  LineReader reader(failing, "in", "result file in", LineFormat{}, plain_failure, 64);
  try {
    reader.next();
    FAIL() << "no failure";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), std::string("cannot read result file in: ") + std::strerror(EIO));
  }
}

// Text in memory has no limit: it is already held whole.
TEST(LineReaderTest, TextInMemoryIsReadWhole) {
  LineFormat format;
  format.max_length = 2;
  LineReader reader = LineReader::over_text("long line\nx", "t", format, plain_failure);
  EXPECT_EQ(reader.next(), std::optional<std::string_view>("long line\n"));
  EXPECT_EQ(reader.next(), std::optional<std::string_view>("x"));
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_TRUE(reader.seek_within(0));
  EXPECT_EQ(reader.next(), std::optional<std::string_view>("long line\n"));
}

}  // namespace
