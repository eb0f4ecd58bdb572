#ifndef QUADMINE_LABEL_INPUT_FILE_H_
#define QUADMINE_LABEL_INPUT_FILE_H_

// A file that quadmine-label reads line by line (the result file, a
// dictionary), standard input, or text already in memory. Memory holds one
// block of input and the longest line so far, whatever the file's size.
// Every failure is a UserError (label/failure.h) "cannot read WHAT NAME:
// CAUSE", where NAME is the path, or "standard input".

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InputFile {
 public:
  // Opens `path` ("-": standard input) for reading; `what` says what the file
  // is in messages ("result file", "dictionary"). Fails when the file cannot
  // be opened or is a directory (a directory opens on POSIX, and would
  // otherwise read as an empty file). `block` is the size of each read.
  InputFile(const std::string& path, std::string what, std::size_t block = 1 << 16);

  // Opens the file `name` of the open directory `directory` (openat), so
  // that several files come from the one directory opened, whatever is
  // renamed meanwhile; `path` names it in messages. Fails as above.
  InputFile(int directory, const std::string& name, const std::string& path, std::string what);

  // Reads `content` instead of a file; `name` stands for it in messages.
  static InputFile from_text(std::string_view content, std::string name);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Called before every read of the file that may wait for its writer (a
  // pipe), so that what the caller printed so far can be flushed first.
  void set_before_read(std::function<void()> hook) { before_read_ = std::move(hook); }

  // The next line, its LF included when it has one; nothing once no byte is
  // left. The view lasts until the next call. Fails when a read fails.
  std::optional<std::string_view> next_line();

  // The byte offset of the line that next_line() returned last.
  uint64_t line_offset() const { return line_offset_; }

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
  InputFile() = default;
  // Checks the opened descriptor: its status, not a directory, seekable.
  void take_opened();
  [[noreturn]] void fail(int error) const;
  // Appends one more block to the buffer; false at the end of the file.
  bool fill();

  int fd_ = -1;
  bool owned_ = false;
  bool seekable_ = false;
  std::string name_;
  std::string description_;  // "WHAT NAME", or "standard input"
  std::optional<struct stat> status_;
  std::size_t block_ = 1 << 16;
  std::function<void()> before_read_;

  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  uint64_t line_offset_ = 0;
  bool at_end_ = false;
};

#endif  // QUADMINE_LABEL_INPUT_FILE_H_
