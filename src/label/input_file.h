#ifndef QUADMINE_LABEL_INPUT_FILE_H_
#define QUADMINE_LABEL_INPUT_FILE_H_

// A file that quadmine-label reads line by line (the result file, a
// dictionary), standard input, or text already in memory, split by the one
// line reader (common/line_reader.h) at LF. Memory holds one block of input
// and the longest line so far, whatever the file's size, and a line may be
// at most `max_line_length` bytes (--max-line-length). Every failure is a
// UserError (common/error.h): "cannot read WHAT NAME: CAUSE", where NAME
// is the path, or "standard input"; "NAME:LINE: line longer than N bytes
// (--max-line-length raises the limit)".

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"

class InputFile {
 public:
  // Opens `path` ("-": standard input) for reading; `what` says what the file
  // is in messages ("result file", "dictionary"). Fails when the file cannot
  // be opened or is a directory (a directory opens on POSIX, and would
  // otherwise read as an empty file). `block` is the size of each read.
  InputFile(const std::string& path, std::string what, std::size_t block = 1 << 16,
            std::size_t max_line_length = kDefaultMaxLineLength);

  // Opens the file `name` of the open directory `directory` (openat), so
  // that several files come from the one directory opened, whatever is
  // renamed meanwhile; `path` names it in messages. Fails as above.
  InputFile(int directory, const std::string& name, const std::string& path, std::string what,
            std::size_t max_line_length = kDefaultMaxLineLength);

  // Reads `content` instead of a file; `name` stands for it in messages.
  static InputFile from_text(std::string_view content, std::string name);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Called before every read of the file that may wait for its writer (a
  // pipe), so that what the caller printed so far can be flushed first.
  void set_before_read(std::function<void()> hook) { lines_.set_before_read(std::move(hook)); }

  // The next line, its LF included when it has one; nothing once no byte is
  // left. The view lasts until the next call. Fails when a read fails.
  std::optional<std::string_view> next_line();

  // The byte offset of the line that next_line() returned last.
  uint64_t line_offset() const { return lines_.line_offset(); }

  // True for a regular file, whose lines can be read again by offset.
  bool seekable() const { return seekable_; }

  // The line at byte `offset` (an offset that line_offset() gave), LF
  // included when it has one; reading goes on from the line after it.
  // Only for a seekable file (or text in memory). Fails when a read fails.
  std::string_view line_at(uint64_t offset);

  // The path, or "standard input", as messages name the file.
  const std::string& name() const { return name_; }

  // The file's status (from fstat); nothing for text in memory.
  const std::optional<struct stat>& status() const { return status_; }

 private:
  explicit InputFile(LineReader lines) : lines_(std::move(lines)) {}
  // Checks the opened descriptor (its status, not a directory, seekable)
  // and sets the line reader on it.
  void take_opened(std::size_t block, std::size_t max_line_length);
  [[noreturn]] void fail(int error) const;

  int fd_ = -1;
  bool owned_ = false;
  bool seekable_ = false;
  std::string name_;
  std::string description_;  // "WHAT NAME", as failures name the file
  std::optional<struct stat> status_;
  LineReader lines_;
};

#endif  // QUADMINE_LABEL_INPUT_FILE_H_
