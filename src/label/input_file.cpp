#include "label/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "label/failure.h"

InputFile::InputFile(const std::string& path, std::string what, std::size_t block)
    : block_(block == 0 ? 1 : block) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
    name_ = "standard input";
    description_ = name_;
  } else {
    name_ = path;
    description_ = std::move(what) + " " + path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    owned_ = true;
  }
  take_opened();
}

InputFile::InputFile(int directory, const std::string& name, const std::string& path,
                     std::string what)
    : owned_(true), name_(path), description_(std::move(what) + " " + path) {
  fd_ = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    owned_ = false;
    fail(errno);
  }
  take_opened();
}

void InputFile::take_opened() {
  struct stat info;
  if (fstat(fd_, &info) != 0) fail(errno);
  if (S_ISDIR(info.st_mode)) fail(EISDIR);
  status_ = info;
  seekable_ = S_ISREG(info.st_mode);
  if (seekable_) {
    // Standard input may start anywhere in its file.
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    if (start < 0) fail(errno);
    buffer_offset_ = static_cast<uint64_t>(start);
  }
}

InputFile InputFile::from_text(std::string_view content, std::string name) {
  InputFile input;
  input.name_ = name;
  input.description_ = std::move(name);
  input.buffer_.assign(content.begin(), content.end());
  input.end_ = content.size();
  input.at_end_ = true;
  return input;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      owned_(other.owned_),
      seekable_(other.seekable_),
      name_(std::move(other.name_)),
      description_(std::move(other.description_)),
      status_(other.status_),
      block_(other.block_),
      before_read_(std::move(other.before_read_)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      buffer_offset_(other.buffer_offset_),
      line_offset_(other.line_offset_),
      at_end_(other.at_end_) {
  other.fd_ = -1;
  other.owned_ = false;
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

void InputFile::fail(int error) const {
  throw label_failure("cannot read " + description_ + ": " + std::strerror(error));
}

bool InputFile::fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    buffer_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < end_ + block_) buffer_.resize(end_ + block_);
  if (before_read_) before_read_();
  ssize_t count;
  do {
    count = ::read(fd_, buffer_.data() + end_, block_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) fail(errno);
  if (count == 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(count);
  return true;
}

std::optional<std::string_view> InputFile::next_line() {
  std::size_t scanned = begin_;
  for (;;) {
    const void* found =
        scanned < end_ ? std::memchr(buffer_.data() + scanned, '\n', end_ - scanned) : nullptr;
    if (found != nullptr || (at_end_ && begin_ < end_)) {
      const std::size_t stop =
          found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) -
                                                      buffer_.data()) + 1
                           : end_;
      const std::string_view line(buffer_.data() + begin_, stop - begin_);
      line_offset_ = buffer_offset_ + begin_;
      begin_ = stop;
      return line;
    }
    // fill() moves the unread bytes to the front of the buffer.
    scanned = end_ - begin_;
    if (!fill() && begin_ == end_) return std::nullopt;
  }
}

std::string_view InputFile::line_at(uint64_t offset) {
  if (offset >= buffer_offset_ && offset - buffer_offset_ < end_) {
    begin_ = static_cast<std::size_t>(offset - buffer_offset_);
  } else {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno);
    begin_ = end_ = 0;
    buffer_offset_ = offset;
    at_end_ = false;
  }
  // Lines read by offset come in no order: small reads, rather than a whole
  // block for each line.
  struct SmallReads {
    std::size_t& block;
    const std::size_t saved;
    ~SmallReads() { block = saved; }
  } small{block_, block_};
  block_ = std::min<std::size_t>(block_, 4096);
  const std::optional<std::string_view> line = next_line();
  return line ? *line : std::string_view();
}
