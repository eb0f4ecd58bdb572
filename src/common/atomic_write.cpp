// The atomic writer's shared parts: temporaries' names, their cleaning,
// and the helpers of atomic_write_parts.h. The file and the directory
// are atomic_file.cpp and atomic_directory.cpp.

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

#include "common/atomic_write_parts.h"
#include "common/interruption.h"

namespace {

std::string trimmed(const std::string& path) {
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

namespace atomic_write_parts {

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

int sync_directory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int status = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return status;
}

int rename_with(const std::string& from, const std::string& to, unsigned flags) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

void take_mode_and_owner(int fd, const struct stat& replaced) {
  if (fchown(fd, geteuid() == 0 ? replaced.st_uid : static_cast<uid_t>(-1), replaced.st_gid) != 0) {
    (void)!fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
  }
  fchmod(fd, replaced.st_mode & 07777);
}

bool lock_own_temporary(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // no locks here: nothing to guard against
  }
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_nlink > 0;
}

}  // namespace atomic_write_parts

using namespace atomic_write_parts;

namespace {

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

// Whether `suffix` is six characters such as mkstemp puts in place of
// XXXXXX.
bool is_temporary_suffix(std::string_view suffix) {
  if (suffix.size() != 6) return false;
  for (char c : suffix) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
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
