#include "common/result_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "common/interruption.h"
#include "common/standard_output.h"

namespace {

// Records are gathered into a buffer of about this size before each write.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

void append_set(std::string& out, IdList set) {
  char digits[16];
  for (int32_t id : set) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
    (void)ec;
    out.append(digits, end);
    out.append(", ");
  }
}

bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The file the result replaces: a symbolic link is followed, so that a
// link to a result kept elsewhere is updated there rather than replaced by
// a plain file; a dangling link is replaced itself.
std::string replaced_file(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason) {
  throw UserError("\nERROR : Ecriture du resultat \"" + path + "\" impossible (" + reason + ")...\n");
}

}  // namespace

void check_result_destination(const std::string& path, std::FILE* base) {
  struct stat destination, read;
  if (base == nullptr || stat(path.c_str(), &destination) != 0 || fstat(fileno(base), &read) != 0) return;
  if (destination.st_dev == read.st_dev && destination.st_ino == read.st_ino) {
    refuse(path, "c'est la base lue");
  }
}

void append_record(std::string& out, IdList u, IdList t, IdList r, IdList d) {
  out.append("\nU = {");
  append_set(out, u);
  out.append("},  T = {");
  append_set(out, t);
  out.append("},  R = {");
  append_set(out, r);
  out.append("},  D = {");
  append_set(out, d);
  out.append("}");
}

ResultFile::ResultFile(const std::string& path, Failure failure)
    : path_(path), failure_(failure), target_(replaced_file(path)) {
  buffer_.reserve(kWriteBuffer + 4096);
  struct stat info;
  if (stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR);
  if (stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced: it is written in place, as any
    // writer would. A pipe that nobody reads would hold the run before it
    // starts, forever: it is refused instead.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (S_ISFIFO(info.st_mode) ? O_NONBLOCK : 0));
    if (fd_ < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) refuse(path_, "personne ne lit ce tube");
    if (fd_ < 0) fail(errno);
    if (S_ISFIFO(info.st_mode)) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  const std::size_t slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  temporary_ = directory + ".quadri_concepts.XXXXXX";
  {
    const InterruptionHold hold;
    fd_ = mkstemp(temporary_.data());
    if (fd_ >= 0) remember_temporary_file(temporary_);
  }
  if (fd_ < 0) {
    temporary_.clear();
    fail(errno);
  }
  // mkstemp creates the file private; give it the permissions a plain
  // creation would have, since it replaces the result file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

ResultFile::~ResultFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary_file();
  }
}

void ResultFile::fail(int error) {
  if (failure_ != nullptr) throw failure_(path_, std::strerror(error));
  refuse(path_, std::strerror(error));
}

void ResultFile::flush_buffer() {
  if (!write_all(fd_, buffer_)) fail(errno);
  buffer_.clear();
}

void ResultFile::add(IdList u, IdList t, IdList r, IdList d) {
  append_record(buffer_, u, t, r, d);
  if (buffer_.size() >= kWriteBuffer) flush_buffer();
}

void ResultFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBuffer) flush_buffer();
}

void ResultFile::finish() {
  if (finished_) return;
  flush_buffer();
  if (!temporary_.empty() && ::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  if (::close(fd) != 0) fail(errno);
}

void ResultFile::commit() {
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  finish();
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  committed_ = true;
  forget_temporary_file();
}
