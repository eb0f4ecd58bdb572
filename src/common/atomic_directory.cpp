// AtomicDirectory: a set of files replaced as a whole (atomic_write.h).

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/atomic_write.h"
#include "common/atomic_write_parts.h"
#include "common/interruption.h"

using namespace atomic_write_parts;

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
