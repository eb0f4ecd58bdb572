#ifndef QUADMINE_COMMON_ATOMIC_WRITE_PARTS_H_
#define QUADMINE_COMMON_ATOMIC_WRITE_PARTS_H_

// What the atomic writer's file (atomic_file.cpp) and directory
// (atomic_directory.cpp) share beside the public parts of atomic_write.h:
// paths, syncs, renames, the lock of a living writer's temporary. Only
// those two files include it.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace atomic_write_parts {

// The directory of `path` ("." when it names none, "/" for the root),
// trailing slashes dropped.
std::string parent_of(const std::string& path);

// The last component of `path`, trailing slashes dropped.
std::string base_name_of(const std::string& path);

// Returns 0, or the errno of the failed open or fsync.
int sync_directory(const std::string& path);

// renameat2 with `flags`; -1 with errno EINVAL or ENOSYS where the kernel or
// the file system does not offer the flag.
int rename_with(const std::string& from, const std::string& to, unsigned flags);

// True for the errno of a rename flag that the kernel or the file system
// does not offer.
bool unsupported(int error);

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
void take_mode_and_owner(int fd, const struct stat& replaced);

// Takes the lock that marks `fd` as a living writer's temporary, waiting
// for a cleaner that holds it for a moment. True when the temporary is
// still there once locked: a cleaner may have removed it between its
// creation and the lock, and the writer must then make another.
bool lock_own_temporary(int fd);

}  // namespace atomic_write_parts

#endif  // QUADMINE_COMMON_ATOMIC_WRITE_PARTS_H_
