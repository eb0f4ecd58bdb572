#include "label/input_file.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::pair<uint64_t, std::string>>;

Lines lines_of(InputFile& input) {
  Lines lines;
  while (const auto line = input.next_line()) lines.emplace_back(input.line_offset(), *line);
  return lines;
}

std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.what();
  }
  return "<no failure>";
}

// Every block size, from one byte up, cuts the same file into the same lines
// at the same offsets as the text read whole, long lines and a missing last
// line end included.
TEST(InputFileTest, BlocksOfAnySizeGiveTheSameLines) {
  const std::string content = "\nfirst\r\n\n" + std::string(300, 'x') + "\nlast";
  InputFile whole = InputFile::from_text(content, "t");
  const Lines expected = lines_of(whole);
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(expected[2], (std::pair<uint64_t, std::string>{8, "\n"}));
  EXPECT_EQ(expected[4], (std::pair<uint64_t, std::string>{310, "last"}));

  TempDir scratch;
  write_file(scratch / "f", content);
  for (std::size_t block : {1u, 2u, 3u, 7u, 64u, 1u << 16}) {
    InputFile input(scratch / "f", "file", block);
    EXPECT_TRUE(input.seekable());
    EXPECT_EQ(lines_of(input), expected) << block;
    // Lines read again by offset, in any order, and reading goes on after them.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
      EXPECT_EQ(input.line_at(it->first), it->second) << block;
    }
    EXPECT_EQ(input.next_line(), std::optional<std::string_view>("first\r\n")) << block;
  }
  InputFile empty = InputFile::from_text("", "t");
  EXPECT_EQ(empty.next_line(), std::nullopt);
}

TEST(InputFileTest, HookRunsBeforeEachRead) {
  TempDir scratch;
  write_file(scratch / "f", "ab\ncd\n");
  InputFile input(scratch / "f", "file", 3);
  int reads = 0;
  input.set_before_read([&] { ++reads; });
  EXPECT_EQ(input.next_line(), std::optional<std::string_view>("ab\n"));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(input.next_line(), std::optional<std::string_view>("cd\n"));
  EXPECT_EQ(input.next_line(), std::nullopt);
  EXPECT_EQ(reads, 3);  // the last read finds the end
}

// A directory opens on POSIX and used to read as an empty file.
TEST(InputFileTest, RefusalsNameTheFileAndTheCause) {
  TempDir scratch;
  const std::string missing = scratch / "missing";
  const std::pair<std::string, std::string> cases[] = {
      {scratch.path(), "cannot read result file " + scratch.path() + ": " + std::strerror(EISDIR)},
      {missing, "cannot read result file " + missing + ": " + std::strerror(ENOENT)},
  };
  for (const auto& [path, expected] : cases) {
    const std::string& name = path;
    EXPECT_EQ(message_of([&] { InputFile input(name, "result file"); }),
              "quadmine-label: " + expected + "\n");
  }
}

// A line past the limit is one error naming the file and the line, found
// after reading about the limit, wherever the blocks cut; /dev/zero too.
TEST(InputFileTest, LinesPastTheLimitAreRefused) {
  TempDir scratch;
  write_file(scratch / "f", "\n" + std::string(20, 'x') + "\n" + std::string(21, 'y') + "\nz\n");
  for (std::size_t block : {1u, 7u, 64u}) {
    InputFile input(scratch / "f", "result file", block, 20);
    EXPECT_EQ(input.next_line(), std::optional<std::string_view>("\n"));
    EXPECT_EQ(input.next_line(), std::optional<std::string_view>(std::string(20, 'x') + "\n"));
    EXPECT_EQ(message_of([&] { input.next_line(); }),
              "quadmine-label: " + (scratch / "f") + ":3: line longer than 20 bytes (--max-line-length raises "
              "the limit)\n");
  }
  InputFile zero("/dev/zero", "result file", 1 << 16, 1 << 20);
  EXPECT_EQ(message_of([&] { zero.next_line(); }),
            "quadmine-label: /dev/zero:1: line longer than 1048576 bytes (--max-line-length raises the limit)\n");
}

}  // namespace
