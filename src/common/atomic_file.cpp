// AtomicFile: one file replaced as a whole (atomic_write.h).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/atomic_write.h"
#include "common/atomic_write_parts.h"
#include "common/interruption.h"

using namespace atomic_write_parts;

namespace {

// What a file gathers before each write.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

// The file a write replaces: a symbolic link is followed, so that a link to
// a file kept elsewhere is updated there rather than replaced by a plain
// file; a dangling link is replaced itself.
std::string replaced_file(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, Failure failure)
    : path_(path), failure_(failure), target_(replaced_file(path)) {
  buffer_.reserve(kWriteBuffer + 4096);
  struct stat info;
  const bool exists = stat(target_.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) fail(EISDIR);
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced: it is written in place, as any
    // writer would. A pipe that nobody reads would hold the run before it
    // starts, forever: it is refused instead.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (S_ISFIFO(info.st_mode) ? O_NONBLOCK : 0));
    if (fd_ < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) throw failure_(path_, kNobodyReadsThePipe);
    if (fd_ < 0) fail(errno);
    if (S_ISFIFO(info.st_mode)) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return;
  }
  remove_abandoned_temporaries(target_, false);
  create_temporary(exists ? &info : nullptr);
}

void AtomicFile::create_temporary(const struct stat* replaced) {
  // A cleaner may remove the new temporary before it is locked: a few
  // rounds make another.
  for (int round = 0; round < 8; ++round) {
    temporary_ = temporary_pattern(target_);
    {
      const InterruptionHold hold;
      fd_ = mkstemp(temporary_.data());
      if (fd_ >= 0) remember_temporary_file(temporary_);
    }
    if (fd_ < 0) {
      temporary_.clear();
      fail(errno);
    }
    // The lock lives on its own descriptor of the file, so that finish()
    // may close the written one (and hear its failure) while the file
    // stays held until it is in place.
    lock_fd_ = dup(fd_);
    const int error = lock_fd_ < 0 ? errno : 0;
    if (error == 0 && lock_own_temporary(lock_fd_)) break;
    // The constructor is failing or trying again: the destructor will not
    // run for this temporary.
    if (lock_fd_ >= 0) ::close(lock_fd_);
    ::close(fd_);
    lock_fd_ = fd_ = -1;
    if (error != 0) ::unlink(temporary_.c_str());
    forget_temporary_file();
    if (error != 0 || round == 7) {
      temporary_.clear();
      fail(error != 0 ? error : EBUSY);
    }
  }
  if (replaced != nullptr) {
    take_mode_and_owner(fd_, *replaced);
    return;
  }
  // mkstemp creates the file private; give it the permissions a plain
  // creation would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temporary_.empty()) {
    ::unlink(temporary_.c_str());
    forget_temporary_file();
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void AtomicFile::fail(int error) { throw failure_(path_, std::strerror(error)); }

void AtomicFile::flush_buffer() {
  if (!write_all(fd_, buffer_)) fail(errno);
  buffer_.clear();
}

void AtomicFile::write(std::string_view bytes) {
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBuffer) flush_buffer();
}

void AtomicFile::finish() {
  if (finished_) return;
  flush_buffer();
  if (!temporary_.empty() && ::fsync(fd_) != 0 && errno != EINVAL) fail(errno);
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  if (::close(fd) != 0) fail(errno);
}

void AtomicFile::commit() {
  finish();
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  committed_ = true;
  forget_temporary_file();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}
