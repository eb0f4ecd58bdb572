#ifndef QUADMINE_COMMON_ATOMIC_WRITE_H_
#define QUADMINE_COMMON_ATOMIC_WRITE_H_

// Replacing what the programs write as a whole: a reader, or another run
// writing to the same place at the same time, sees either the previous
// content or the new one, never a part. Both kinds of output are written
// into a hidden temporary beside their destination (named by
// temporary_pattern, made under an InterruptionHold and remembered, see
// interruption.h, so that SIGINT, SIGTERM or SIGHUP remove it), synced,
// and put in the destination's place by a rename; an object that goes
// away before its commit() removes its temporary and leaves the previous
// content as it was.

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// Writes all of `bytes` to `fd`, resuming after EINTR and short writes;
// false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// The mkstemp/mkdtemp pattern of the hidden temporary that replaces
// `target`: "<target's directory>/.<prefix>XXXXXX" (no directory part when
// the target has none).
std::string temporary_pattern(const std::string& target, const std::string& prefix);

// One file. It is created in the destination's directory when the object is
// made, so that an unwritable destination fails before any work, as does a
// directory or a named pipe that nobody reads; commit() puts it in the
// destination's place once it is complete and synced. A symbolic link is
// followed and its target replaced. A destination that is a device or a
// pipe is written in place. Every failure throws what `failure` makes of the
// path, as given, and the reason (strerror, or "personne ne lit ce tube" for
// a named pipe nobody reads).
class AtomicFile {
 public:
  using Failure = UserError (*)(const std::string& path, const std::string& reason);

  // `prefix` names the hidden temporary (see temporary_pattern).
  AtomicFile(const std::string& path, Failure failure, const std::string& prefix);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes, buffered; a full buffer is written at once.
  void write(std::string_view bytes);

  // Writes what is buffered and syncs: every failure of the file itself
  // (a full disk, a size limit) is thrown here. Nothing may be written after.
  void finish();

  // Finishes, if not done yet, and replaces the destination.
  void commit();

 private:
  void flush_buffer();
  [[noreturn]] void fail(int error);

  std::string path_;       // as the user named it, for messages
  Failure failure_;
  std::string target_;     // the file replaced or written in place
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  bool finished_ = false;
  bool committed_ = false;
  std::string buffer_;
};

// A set of files in one directory. The files are written into a hidden
// directory beside the target (`.NAME.tmp-XXXXXX`, in the target's parent,
// which must exist), synced with it, and commit() puts that directory in
// the target's place: a plain rename when the target is absent, otherwise an
// atomic exchange (renameat2 RENAME_EXCHANGE; where the file system lacks
// it, the old directory is renamed aside and the new one in). Entries of the
// old directory that are not part of the set are kept: files are linked
// into the new directory before the exchange, and what is still missing
// (subdirectories, files added meanwhile) moved into it just after. The old
// set is then removed. Every failure throws what `failure` makes of one
// English sentence naming the path (and the cause); the directory is then
// as it was.
class AtomicDirectory {
 public:
  using Failure = UserError (*)(const std::string& what);

  explicit AtomicDirectory(Failure failure) : failure_(failure) {}
  ~AtomicDirectory();
  AtomicDirectory(const AtomicDirectory&) = delete;
  AtomicDirectory& operator=(const AtomicDirectory&) = delete;

  // Checks that `path` is a writable directory, or absent with a writable
  // parent directory, and that none of the set's `names` is a directory
  // inside it. Creates nothing. Throws otherwise.
  void check(const std::string& path, const std::vector<std::string>& names);

  // Writes `content` as the file `name` (no slash, one of the names given
  // to check()) of the new set, synced. Throws when the file cannot be
  // written whole; the hidden directory is removed then.
  void write(const std::string& name, std::string_view content);

  // Puts the new set in place. Throws when it cannot, with the old set
  // left in place and the hidden directory removed.
  void commit();

 private:
  void create_temporary();
  void remove_temporary();
  void replace_existing();
  void link_old_files(int old_fd, int new_fd);
  void remove_replaced(const std::string& old_path);
  [[noreturn]] void fail(const std::string& what, int error);
  [[noreturn]] void refuse(const std::string& what) const;

  Failure failure_;
  std::string path_;   // the directory replaced (symbolic links resolved)
  std::string shown_;  // as the user named it, for messages
  std::vector<std::string> names_;
  std::string temporary_;  // the hidden directory, while it exists
  unsigned mode_ = 0;      // of the directory that the new one replaces
  bool keep_mode_ = false;
};

#endif  // QUADMINE_COMMON_ATOMIC_WRITE_H_
