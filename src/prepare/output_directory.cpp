/*
 * Writes a set of files under temporary names and renames them into place, so that no final name
 * shows a half-written file. The calls go check(), write() for each file, then commit(). check()
 * sets exists_, which picks the route: in an existing directory each file is renamed singly,
 * otherwise a temporary sibling directory collects them and is renamed whole. Destruction removes
 * whatever was not committed.
 */
#include "prepare/output_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "prepare/failure.h"

namespace {

// Trailing slashes go first, so `out/base/` gives `out`; a bare name gives `.`, and `/` stays `/`.
std::string parent_of(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The mask can only be read by setting it, hence the second call to put it back.
mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write() may accept only part of the content; the loop goes on with the rest.
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

OutputDirectory::~OutputDirectory() { remove_temporaries(); }

void OutputDirectory::check(const std::string& path) {
  path_ = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode)) {
      throw prepare_failure("output " + path + " exists and is not a directory");
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
      throw prepare_failure("cannot write into output directory " + path + ": " +
                            std::strerror(errno));
    }
    exists_ = true;
    return;
  }
  // Only a missing path leads on to creation; other stat() errors end here.
  if (errno != ENOENT) {
    throw prepare_failure("cannot use output directory " + path + ": " + std::strerror(errno));
  }
  const std::string parent = parent_of(path);
  if (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw prepare_failure("cannot create output directory " + path + ": its parent " + parent +
                          " is not a directory");
  }
  if (access(parent.c_str(), W_OK | X_OK) != 0) {
    throw prepare_failure("cannot create output directory " + path + ": " + std::strerror(errno));
  }
  exists_ = false;
}

void OutputDirectory::prepare() {
  if (exists_ || !temporary_directory_.empty()) return;
  // For `out/base` the pattern is `out/.base.tmp-XXXXXX`. Sharing the parent lets commit() rename
  // the directory, which cannot cross file systems.
  std::string pattern = parent_of(path_) + "/." + base_name_of(path_) + ".tmp-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw prepare_failure("cannot create output directory " + path_ + ": " + std::strerror(errno));
  }
  temporary_directory_ = pattern;
  // mkdtemp makes it private; the result should look like any new directory.
  chmod(temporary_directory_.c_str(), 0777 & ~current_umask());
}

void OutputDirectory::write(const std::string& name, std::string_view content) {
  prepare();
  std::string temporary =
      exists_ ? path_ + "/." + name + ".tmp-XXXXXX" : temporary_directory_ + "/" + name;
  const int fd = exists_ ? mkstemp(temporary.data())
                         : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    throw prepare_failure("cannot write " + path_ + "/" + name + ": " + std::strerror(errno));
  }
  // mkstemp() creates the file with mode 0600, so the usual mode is set by hand: umask 022 gives
  // 0644. open() applies the umask itself.
  if (exists_) fchmod(fd, 0666 & ~current_umask());
  const bool written = write_all(fd, content);
  // Saved because close() may overwrite the errno of a failed write.
  const int saved_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    const int reason = written ? errno : saved_errno;
    unlink(temporary.c_str());
    throw prepare_failure("cannot write " + path_ + "/" + name + ": " + std::strerror(reason));
  }
  pending_.push_back({temporary, name});
}

void OutputDirectory::commit() {
  if (!exists_) {
    prepare();
    // This fails if a non-empty directory has appeared at path_ since check().
    if (rename(temporary_directory_.c_str(), path_.c_str()) != 0) {
      throw prepare_failure("cannot create output directory " + path_ + ": " +
                            std::strerror(errno));
    }
    temporary_directory_.clear();
    pending_.clear();
    return;
  }
  while (!pending_.empty()) {
    const Pending& file = pending_.front();
    const std::string final_path = path_ + "/" + file.final_name;
    if (rename(file.temporary.c_str(), final_path.c_str()) != 0) {
      throw prepare_failure("cannot replace " + final_path + ": " + std::strerror(errno));
    }
    // An entry leaves the list only after its rename, so if a later one fails, cleanup still finds
    // the remaining temporaries.
    pending_.erase(pending_.begin());
  }
}

void OutputDirectory::remove_temporaries() {
  // Files go before the directory, since rmdir() removes only an empty one.
  for (const Pending& file : pending_) unlink(file.temporary.c_str());
  pending_.clear();
  if (!temporary_directory_.empty()) {
    rmdir(temporary_directory_.c_str());
    temporary_directory_.clear();
  }
}
