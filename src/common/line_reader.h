#ifndef QUADMINE_COMMON_LINE_READER_H_
#define QUADMINE_COMMON_LINE_READER_H_

// The one line reader of the helper programs: quadmine-prepare's records
// (prepare/record_reader.h) and quadmine-label's result files and
// dictionaries (label/input_file.h) come through it. It reads its bytes
// block by block and hands out whole lines as views into its buffer, so a
// line is copied only when a block cuts it. A line longer than the limit
// is one error, found once that many bytes of it are read: memory holds a
// block and the limit at most, even on /dev/zero.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

// Where the bytes come from, like read(2): fills up to `size` bytes of
// `buffer` and returns how many, 0 at the end, or -1 with errno set.
using ByteSource = std::function<ssize_t(char* buffer, size_t size)>;

// The default limit of a line's length, its line end aside: 64 MiB. A
// result line of quadmine holds about ten bytes per member, so this is a
// concept of some six million members; raw records are far shorter.
inline constexpr size_t kDefaultMaxLineLength = size_t{64} << 20;

// How a reader splits its bytes into lines.
struct LineFormat {
  // A line ends at LF, CRLF or a lone CR; otherwise at LF only (a CR is
  // then a byte of the line).
  bool any_line_end = false;
  // A UTF-8 byte-order mark at the start is dropped.
  bool drop_byte_order_mark = false;
  // The most bytes of a line, its line end aside.
  size_t max_length = kDefaultMaxLineLength;
  // The option that raises the limit, named in the error.
  std::string raise_with = "--max-line-length";
};

class LineReader {
 public:
  using Failure = UserError (*)(const std::string& what);

  // Reads from `source`. Failures are `failure(TEXT)`: "cannot read
  // `description`: CAUSE" when the source fails, "`name`:N: line longer
  // than LIMIT bytes (RAISE_WITH raises the limit)" for too long a line N.
  // `block` is the size of each read.
  LineReader(ByteSource source, std::string name, std::string description, LineFormat format,
             Failure failure, size_t block);

  // Reads `content`, already in memory, with no limit on a line's length.
  static LineReader over_text(std::string_view content, std::string name, LineFormat format,
                              Failure failure);

  // Called before every read of the source, so that what the caller
  // printed so far can be flushed before a wait for a pipe's writer.
  void set_before_read(std::function<void()> hook) { before_read_ = std::move(hook); }

  // The next line, its line end included when it has one; nothing once no
  // byte is left. The view lasts until the next call. Fails when reading
  // fails or the line is too long.
  std::optional<std::string_view> next();

  // The 1-based number of the line next() returned last, counted from the
  // start (or from the last restart).
  int64_t line_number() const { return line_number_; }

  // The byte offset, from the start of the source, of the line next()
  // returned last.
  uint64_t line_offset() const { return line_offset_; }

  // Makes byte `offset` (one that line_offset() gave) the next to read,
  // when it is still in the buffer; false, with nothing changed, when not.
  bool seek_within(uint64_t offset);

  // Forgets the buffer: the source has been moved to byte `offset`, which
  // is read next.
  void restart(uint64_t offset);

  // The size of each read, which a caller may lower for scattered lines.
  size_t block() const { return block_; }
  void set_block(size_t block) { block_ = block == 0 ? 1 : block; }

 private:
  // Where a byte was last looked for: found, the first such byte at or
  // after the last search's start; or none up to `searched`.
  struct Search {
    size_t found = kNone;
    size_t searched = 0;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Moves the unread bytes to the front and appends one more block; false
  // at the end of the source.
  bool fill();
  // The first `c` at or after `from` in the buffer, or kNone.
  size_t find(char c, size_t from, Search& search);
  // One past the line end of the line that starts at begin_, when the
  // buffer shows it whole; kNone when more bytes are needed.
  size_t line_end();
  [[noreturn]] void too_long() const;

  ByteSource source_;
  std::string name_;
  std::string description_;
  LineFormat format_;
  Failure failure_;
  size_t block_;
  std::function<void()> before_read_;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> buffer_;  // malloc'd, for realloc
  size_t capacity_ = 0;
  size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  uint64_t buffer_offset_ = 0;  // source offset of buffer_[0]
  uint64_t line_offset_ = 0;
  int64_t line_number_ = 0;
  bool at_end_ = false;
  bool started_ = false;  // the first block (and its byte-order mark) is read
  Search lf_;
  Search cr_;
};

#endif  // QUADMINE_COMMON_LINE_READER_H_
