#include "common/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/interruption.h"

namespace {

std::string trimmed(const std::string& path) {
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string parent_of(const std::string& path) {
  const std::string t = trimmed(path);
  const size_t slash = t.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return t.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  const std::string t = trimmed(path);
  const size_t slash = t.rfind('/');
  return slash == std::string::npos ? t : t.substr(slash + 1);
}

// Returns 0, or the errno of the failed open or fsync.
int sync_directory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int status = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return status;
}

// renameat2 with `flags`; -1 with errno EINVAL or ENOSYS where the kernel or
// the file system does not offer the flag.
int rename_with(const std::string& from, const std::string& to, unsigned flags) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

// Closes a descriptor at the end of a scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) close(fd);
  }
};

// Gives the new file or directory `fd` the group (and, for root, the
// owner) and the mode of the one it replaces. The group first: changing it
// may clear the set-ID bits, which the mode then sets again where allowed.
void take_mode_and_owner(int fd, const struct stat& replaced) {
  if (fchown(fd, geteuid() == 0 ? replaced.st_uid : static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  fchmod(fd, replaced.st_mode & 07777);
}

// Takes the lock that marks `fd` as a living writer's temporary, waiting
// for a cleaner that holds it for a moment. True when the temporary is
// still there once locked: a cleaner may have removed it between its
// creation and the lock, and the writer must then make another.
bool lock_own_temporary(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // no locks here: nothing to guard against
  }
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_nlink > 0;
}

// The six characters that mkstemp puts in place of XXXXXX.
// Empties the abandoned hidden directory `fd` of `target` of what its writer
// made: the set's files, and the links it made to the files of `target`
// (which `target` still holds). Anything else stays.
void remove_own_entries(int fd, const std::string& target, const std::vector<std::string>& own_names) {
  for (const std::string& own : own_names) unlinkat(fd, own.c_str(), 0);
  const DescriptorCloser kept{open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  DIR* listing = fdopendir(dup(fd));
  if (kept.fd < 0 || listing == nullptr) {
    if (listing != nullptr) closedir(listing);
    return;
  }
  rewinddir(listing);
  std::vector<std::string> linked;
  while (const dirent* entry = readdir(listing)) {
    struct stat here, there;
    if (fstatat(fd, entry->d_name, &here, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(here.st_mode) &&
        fstatat(kept.fd, entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
      linked.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string& name : linked) unlinkat(fd, name.c_str(), 0);
}

bool is_temporary_suffix(std::string_view suffix) {
  if (suffix.size() != 6) return false;
  for (char c : suffix) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

}  // namespace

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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string temporary_pattern(const std::string& target) {
  const std::string t = trimmed(target);
  const size_t slash = t.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : t.substr(0, slash + 1);
  return directory + "." + base_name_of(t) + ".tmp-XXXXXX";
}

void remove_abandoned_temporaries(const std::string& target, bool directories,
                                  const std::vector<std::string>& own_names) {
  // Built piece by piece: g++ 12 sees a false overlap in "." + name + ...
  std::string prefix = ".";
  prefix += base_name_of(target);
  prefix += ".tmp-";
  const DescriptorCloser parent{open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (parent.fd < 0) return;
  DIR* listing = fdopendir(dup(parent.fd));
  if (listing == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix &&
        is_temporary_suffix(name.substr(prefix.size()))) {
      candidates.emplace_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : candidates) {
    // Only a regular file or a directory is opened: opening a device may
    // act on it.
    struct stat seen;
    if (fstatat(parent.fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(directories ? S_ISDIR(seen.st_mode) : S_ISREG(seen.st_mode))) {
      continue;
    }
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directories ? O_DIRECTORY : 0);
    const DescriptorCloser temporary{openat(parent.fd, name.c_str(), flags)};
    if (temporary.fd < 0) continue;
    struct stat held, named;
    if (fstat(temporary.fd, &held) != 0 || S_ISDIR(held.st_mode) != directories ||
        (!directories && !S_ISREG(held.st_mode))) {
      continue;
    }
    // A living writer holds the lock: only an abandoned temporary yields it.
    if (flock(temporary.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // The name must still be the file locked, not one made since.
    if (fstatat(parent.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
      continue;
    }
    if (!directories) {
      unlinkat(parent.fd, name.c_str(), 0);
      continue;
    }
    remove_own_entries(temporary.fd, target, own_names);
    unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR);
  }
}

bool is_same_file(const std::string& path, const struct stat& file) {
  struct stat named;
  return stat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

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

AtomicDirectory::~AtomicDirectory() {
  remove_temporary();
  if (lock_fd_ >= 0) close(lock_fd_);
}

void AtomicDirectory::fail(const std::string& what, int error) {
  remove_temporary();
  refuse(what + ": " + std::strerror(error));
}

void AtomicDirectory::refuse(const std::string& what) const { throw failure_(what); }

void AtomicDirectory::check(const std::string& path, const std::vector<std::string>& names) {
  path_ = path;
  shown_ = path;
  names_ = names;
  const std::string last = base_name_of(path);
  if (path.empty() || last == "." || last == ".." || last == "/") {
    refuse("output " + path +
                          ": name the directory itself (quadmine-prepare replaces it as a whole)");
  }
  const std::string parent = parent_of(path);
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      refuse("output " + path + " exists and is not a directory");
    }
    if (access(path.c_str(), R_OK | W_OK | X_OK) != 0) {
      refuse("cannot write into output directory " + path + ": " +
                            std::strerror(errno));
    }
    // A symbolic link stays one: the directory it leads to is replaced.
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) {
      refuse("cannot use output directory " + path + ": " + std::strerror(errno));
    }
    path_ = real;
    if (access(parent_of(path_).c_str(), W_OK | X_OK) != 0) {
      refuse("cannot replace output directory " + path + ": its parent " +
                            parent_of(path_) + " is not writable: " + std::strerror(errno));
    }
    for (const std::string& name : names_) {
      struct stat entry;
      if (lstat((path_ + "/" + name).c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
        refuse("cannot replace " + path + "/" + name + ": it is a directory");
      }
    }
    {
      const DescriptorCloser old_dir{open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      if (old_dir.fd < 0) refuse("cannot read output directory " + path + ": " + std::strerror(errno));
      refuse_entries_that_cannot_stay(old_dir.fd);
    }
    remove_abandoned_temporaries(path_, true, names_);
    replaced_ = info;
    keep_mode_ = true;
    return;
  }
  if (errno != ENOENT) {
    refuse("cannot use output directory " + path + ": " + std::strerror(errno));
  }
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    refuse("cannot create output directory " + path + ": its parent " + parent +
                          " is not a directory");
  }
  if (access(parent.c_str(), W_OK | X_OK) != 0) {
    refuse("cannot create output directory " + path + ": " + std::strerror(errno));
  }
  remove_abandoned_temporaries(path_, true, names_);
  keep_mode_ = false;
}

void AtomicDirectory::refuse_entries_that_cannot_stay(int old_fd) {
  DIR* listing = fdopendir(dup(old_fd));
  if (listing == nullptr) refuse("cannot read output directory " + shown_ + ": " + std::strerror(errno));
  rewinddir(listing);  // the descriptor's offset is shared with earlier listings
  std::string name;
  std::string what;
  while (const dirent* entry = readdir(listing)) {
    name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct statx info;
    if (statx(old_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &info) != 0) continue;
    // A file of the set mounted over cannot be removed with the old set.
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      what = "is a mount point";
      break;
    }
    if (std::find(names_.begin(), names_.end(), name) != names_.end()) continue;
    if (S_ISDIR(info.stx_mode)) {
      what = "is a directory";
      break;
    }
  }
  closedir(listing);
  if (!what.empty()) {
    remove_temporary();
    refuse("cannot replace output directory " + shown_ + ": " + shown_ + "/" + name + " " + what +
           " that quadmine-prepare did not write and cannot keep in place while it replaces the "
           "set; move it out of " + shown_ + ", or prepare into another directory");
  }
}

void AtomicDirectory::create_temporary() {
  if (!temporary_.empty()) return;
  // A cleaner may remove the new directory before it is locked: a few
  // rounds make another.
  for (int round = 0; temporary_.empty(); ++round) {
    if (round == 8) fail("cannot create output directory " + shown_, EBUSY);
    std::string pattern = temporary_pattern(path_);
    {
      const InterruptionHold hold;
      if (mkdtemp(pattern.data()) != nullptr) {
        temporary_ = pattern;
        remember_temporary_directory(temporary_);
      }
    }
    if (temporary_.empty()) fail("cannot create output directory " + shown_, errno);
    lock_fd_ = open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd_ < 0 && errno != ENOENT) fail("cannot create output directory " + shown_, errno);
    // Gone before it could be opened, or removed before it was locked: the
    // cleaner of another run took it for abandoned.
    if (lock_fd_ < 0 || !lock_own_temporary(lock_fd_)) {
      if (lock_fd_ >= 0) close(lock_fd_);
      lock_fd_ = -1;
      forget_temporary_directory();
      temporary_.clear();
    }
  }
  // mkdtemp makes it private; the result should look like the directory it
  // replaces, or like any new directory.
  if (keep_mode_) {
    take_mode_and_owner(lock_fd_, replaced_);
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(lock_fd_, 0777 & ~mask);
}

void AtomicDirectory::remove_temporary() {
  if (temporary_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(temporary_, ignored);
  forget_temporary_directory();
  temporary_.clear();
}

void AtomicDirectory::write(const std::string& name, std::string_view content) {
  create_temporary();
  const std::string file = temporary_ + "/" + name;
  const std::string shown = shown_ + "/" + name;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot write " + shown, errno);
  struct stat replaced;
  if (keep_mode_ && lstat((path_ + "/" + name).c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
    take_mode_and_owner(fd, replaced);
  }
  const bool written = write_all(fd, content) && fsync(fd) == 0;
  const int saved_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) fail("cannot write " + shown, written ? errno : saved_errno);
}

void AtomicDirectory::commit() {
  create_temporary();
  if (const int error = sync_directory(temporary_); error != 0) {
    fail("cannot write output directory " + shown_, error);
  }
  // Another run may create or replace the target meanwhile; each round
  // looks again.
  for (int round = 0; round < 8; ++round) {
    struct stat info;
    if (lstat(path_.c_str(), &info) == 0) {
      replace_existing();
      return;
    }
    int status = rename_with(temporary_, path_, RENAME_NOREPLACE);
    if (status != 0 && unsupported(errno)) status = rename(temporary_.c_str(), path_.c_str());
    if (status == 0) {
      forget_temporary_directory();
      temporary_.clear();
      sync_directory(parent_of(path_));
      return;
    }
    if (errno != EEXIST && errno != ENOTEMPTY) {
      fail("cannot create output directory " + shown_, errno);
    }
  }
  fail("cannot create output directory " + shown_, EBUSY);
}

void AtomicDirectory::link_old_files(int old_fd, int new_fd) {
  DIR* listing = fdopendir(dup(old_fd));
  if (listing == nullptr) fail("cannot read output directory " + shown_, errno);
  int error = 0;
  std::string failed_name;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." ||
        std::find(names_.begin(), names_.end(), name) != names_.end()) {
      continue;
    }
    if (linkat(old_fd, name.c_str(), new_fd, name.c_str(), 0) != 0 && errno != ENOENT &&
        errno != EEXIST) {
      error = errno;
      failed_name = name;
      break;
    }
  }
  closedir(listing);
  if (error == EPERM || error == EXDEV) {
    // A subdirectory (EPERM) or a mount point (EXDEV) made since check().
    refuse_entries_that_cannot_stay(old_fd);
  }
  if (error != 0) {
    fail("cannot keep " + shown_ + "/" + failed_name +
             " in place while replacing the set (nothing was changed)",
         error);
  }
}

std::string AtomicDirectory::remove_replaced(const std::string& old_path) {
  // Another run replacing the directory at the same time may move entries
  // into this one while it is emptied: a few rounds settle it.
  std::string stranded;
  for (int round = 0; round < 4; ++round) {
    stranded.clear();
    {
      const DescriptorCloser old_dir{open(old_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      if (old_dir.fd < 0) return "";
      // The directory in place now, whichever run put it there.
      const DescriptorCloser live{open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      DIR* listing = fdopendir(dup(old_dir.fd));
      if (listing == nullptr) return "";
      std::vector<std::string> entries;
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries.push_back(name);
      }
      closedir(listing);
      for (const std::string& name : entries) {
        struct stat info;
        const bool ours = std::find(names_.begin(), names_.end(), name) != names_.end();
        if (!ours && live.fd >= 0 &&
            fstatat(live.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
          // Not in the set in place: added to the old directory after its
          // entries were linked. It goes back under its own name.
          if (renameat2(old_dir.fd, name.c_str(), live.fd, name.c_str(), RENAME_NOREPLACE) != 0 &&
              (!unsupported(errno) || renameat(old_dir.fd, name.c_str(), live.fd, name.c_str()) != 0)) {
            stranded = name;
          }
        } else {
          unlinkat(old_dir.fd, name.c_str(), 0);
        }
      }
    }
    if (rmdir(old_path.c_str()) == 0 || errno != ENOTEMPTY) return "";
  }
  return stranded.empty() ? "" : old_path + "/" + stranded;
}

void AtomicDirectory::replace_existing() {
  // Nothing may interrupt between the exchange and the end of the clean-up:
  // the hidden directory then holds the old set.
  const InterruptionHold hold;
  const DescriptorCloser new_dir{open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (new_dir.fd < 0) fail("cannot replace output directory " + shown_, errno);
  {
    const DescriptorCloser old_dir{open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (old_dir.fd < 0) fail("cannot replace output directory " + shown_, errno);
    link_old_files(old_dir.fd, new_dir.fd);
  }
  if (fsync(new_dir.fd) != 0) fail("cannot write output directory " + shown_, errno);

  std::string old_path;
  if (rename_with(temporary_, path_, RENAME_EXCHANGE) == 0) {
    old_path = temporary_;
  } else if (!unsupported(errno)) {
    fail("cannot replace output directory " + shown_, errno);
  } else {
    // No atomic exchange here: the old directory goes aside, then the new
    // one in; the target is absent for that moment only.
    std::string aside = parent_of(path_) + "/." + base_name_of(path_) + ".old-XXXXXX";
    if (mkdtemp(aside.data()) == nullptr) fail("cannot replace output directory " + shown_, errno);
    if (rename(path_.c_str(), aside.c_str()) != 0) {
      const int error = errno;
      rmdir(aside.c_str());
      fail("cannot replace output directory " + shown_, error);
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
      const int error = errno;
      rename(aside.c_str(), path_.c_str());
      fail("cannot replace output directory " + shown_, error);
    }
    old_path = aside;
  }
  // The new set is in place: the hidden path holds what was replaced, which
  // another run may have put there after this one linked the old files.
  forget_temporary_directory();
  temporary_.clear();
  sync_directory(parent_of(path_));
  // Leaves the replaced directory hidden beside only when an entry added
  // during the run cannot be put back into the set in place; the user must
  // hear of it, or would delete it with the hidden directory.
  const std::string stranded = remove_replaced(old_path);
  if (!stranded.empty()) {
    refuse("the new set is in " + shown_ + ", but an entry added to it during the run could not "
           "be kept there: it is now " + stranded + "; move it back");
  }
}
