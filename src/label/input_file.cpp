/*
 * Opens a file, a directory's entry or standard input and feeds its bytes to a LineReader, which
 * does the splitting. Both opening constructors end in take_opened(), which checks the descriptor
 * and replaces the placeholder reader they started with; from_text() bypasses descriptors
 * altogether. Reading is sequential through next_line(), and line_at() moves the position that
 * later calls continue from.
 */
#include "label/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace {

// Lines end at LF: a CR is a byte of its line, which the readers of
// dictionaries and results decide on.
LineFormat label_lines(std::size_t max_line_length) {
  LineFormat format;
  format.max_length = max_line_length;
  return format;
}

}  // namespace

InputFile::InputFile(const std::string& path, std::string what, std::size_t block,
                     std::size_t max_line_length)
    : lines_(nullptr, "", "", label_lines(max_line_length), label_failure, block) {
  if (path == "-") {
    // owned_ stays false here, so the destructor leaves standard input open.
    fd_ = STDIN_FILENO;
    name_ = "standard input";
    description_ = name_;
  } else {
    name_ = path;
    // Set before the open, because fail() builds its message from description_.
    description_ = std::move(what) + " " + path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    owned_ = true;
  }
  take_opened(block, max_line_length);
}

InputFile::InputFile(int directory, const std::string& name, const std::string& path,
                     std::string what, std::size_t max_line_length)
    : owned_(true),
      name_(path),
      description_(std::move(what) + " " + path),
      lines_(nullptr, "", "", label_lines(max_line_length), label_failure, 1 << 16) {
  // `name` is resolved against the open directory; `path` serves for messages only.
  fd_ = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    owned_ = false;
    fail(errno);
  }
  take_opened(1 << 16, max_line_length);
}

void InputFile::take_opened(std::size_t block, std::size_t max_line_length) {
  struct stat info;
  if (fstat(fd_, &info) != 0) fail(errno);
  if (S_ISDIR(info.st_mode)) fail(EISDIR);
  status_ = info;
  seekable_ = S_ISREG(info.st_mode);
  uint64_t start = 0;
  if (seekable_) {
    // Standard input may start anywhere in its file.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) fail(errno);
    // Offsets count from the start of the file, not from where reading began, so that line_at()
    // can pass them to lseek as they are. A pipe counts from 0.
    start = static_cast<uint64_t>(at);
  }
  // The lambda captures a copy of the descriptor and not `this`, so the reader still works after
  // the InputFile is moved.
  const int fd = fd_;
  lines_ = LineReader([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); }, name_,
                      description_, label_lines(max_line_length), label_failure, block);
  lines_.restart(start);
}

InputFile InputFile::from_text(std::string_view content, std::string name) {
  InputFile input(
      LineReader::over_text(content, name, label_lines(kDefaultMaxLineLength), label_failure));
  input.name_ = name;
  input.description_ = std::move(name);
  return input;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      owned_(other.owned_),
      seekable_(other.seekable_),
      name_(std::move(other.name_)),
      description_(std::move(other.description_)),
      status_(other.status_),
      lines_(std::move(other.lines_)) {
  // The source gives up the descriptor; otherwise both destructors would close it.
  other.fd_ = -1;
  other.owned_ = false;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

void InputFile::fail(int error) const {
  throw label_failure("cannot read " + description_ + ": " + std::strerror(error));
}

std::optional<std::string_view> InputFile::next_line() { return lines_.next(); }

std::string_view InputFile::line_at(uint64_t offset) {
  // When the reader can reach the offset by itself, the descriptor is not moved. Otherwise the
  // descriptor and the reader must be repositioned together, or the reported offsets would no
  // longer match the bytes.
  if (!lines_.seek_within(offset)) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno);
    lines_.restart(offset);
  }
  // Lines read by offset come in no order: small reads, rather than a whole
  // block for each line.
  struct SmallReads {
    LineReader& lines;
    const std::size_t saved;
    ~SmallReads() { lines.set_block(saved); }
  } small{lines_, lines_.block()};
  // Only ever lowers the size: 65536 becomes 4096, while 1024 stays. The destructor of `small`
  // restores the old size on return and also when next_line() throws.
  lines_.set_block(std::min<std::size_t>(lines_.block(), 4096));
  const std::optional<std::string_view> line = next_line();
  // An offset at the end of the file gives an empty view, which no real line does, as even a blank
  // one has its LF.
  return line ? *line : std::string_view();
}
