#include "label/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "label/failure.h"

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
  std::string description;
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "standard input";
    description = name_;
  } else {
    name_ = path;
    description = std::move(what) + " " + path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(description, errno);
    owned_ = true;
  }
  struct stat info;
  if (fstat(fd_, &info) != 0) fail(description, errno);
  if (S_ISDIR(info.st_mode)) fail(description, EISDIR);
  status_ = info;
  seekable_ = S_ISREG(info.st_mode);
  uint64_t start = 0;
  if (seekable_) {
    // Standard input may start anywhere in its file.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) fail(description, errno);
    start = static_cast<uint64_t>(at);
  }
  const int fd = fd_;
  lines_ = LineReader([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); }, name_,
                      description, label_lines(max_line_length), label_failure, block);
  lines_.restart(start);
}

InputFile InputFile::from_text(std::string_view content, std::string name) {
  InputFile input(LineReader::over_text(content, name, label_lines(kDefaultMaxLineLength), label_failure));
  input.name_ = std::move(name);
  return input;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      owned_(other.owned_),
      seekable_(other.seekable_),
      name_(std::move(other.name_)),
      status_(other.status_),
      lines_(std::move(other.lines_)) {
  other.fd_ = -1;
  other.owned_ = false;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

void InputFile::fail(const std::string& description, int error) const {
  throw label_failure("cannot read " + description + ": " + std::strerror(error));
}

std::optional<std::string_view> InputFile::next_line() { return lines_.next(); }

std::string_view InputFile::line_at(uint64_t offset) {
  if (!lines_.seek_within(offset)) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(name_, errno);
    lines_.restart(offset);
  }
  // Lines read by offset come in no order: small reads, rather than a whole
  // block for each line.
  struct SmallReads {
    LineReader& lines;
    const std::size_t saved;
    ~SmallReads() { lines.set_block(saved); }
  } small{lines_, lines_.block()};
  lines_.set_block(std::min<std::size_t>(lines_.block(), 4096));
  const std::optional<std::string_view> line = next_line();
  return line ? *line : std::string_view();
}
