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
//
// A replacement keeps what the user set on the file it replaces: its
// permission bits (set-user and set-group ID included, as far as the system
// lets a non-owner keep them) and its group, where the writer may give it
// that group (its owner too when the writer is root).
//
// Every writer holds a lock (flock) on its temporary for its whole life; the
// system drops it however the writer ends, kill -9 included. A writer that
// starts removes the temporaries of its destination that no writer holds
// any more (see remove_abandoned_temporaries), so an earlier run killed
// mid-way leaves nothing behind for long.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// Writes all of `bytes` to `fd`, resuming after EINTR and short writes;
// false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

// The mkstemp/mkdtemp pattern of the hidden temporary that replaces
// `target`, named after it: "<target's directory>/.<target's name>.tmp-XXXXXX"
// (no directory part when the target has none; trailing slashes dropped).
std::string temporary_pattern(const std::string& target);

// Removes the temporaries of `target` (named as temporary_pattern says) that
// no living writer holds: a regular file is removed whole; of a directory
// (`directories`), only the entries named in `own_names` go, then the
// directory if nothing else is left, so that nothing a user put there is
// ever deleted. A temporary that cannot be opened or locked is left alone,
// as is every other entry. A directory's links to files that `target`
// itself holds go too (the links made before the exchange), so that no data
// is lost. Never fails.
void remove_abandoned_temporaries(const std::string& target, bool directories,
                                  const std::vector<std::string>& own_names = {});

// True when `path` (symbolic links followed) names the very file whose
// status is `file`: the same device and inode. False when `path` cannot
// be reached. What a writer uses to refuse a destination that is one of the
// files its run reads.
bool is_same_file(const std::string& path, const struct stat& file);

// One file. It is created in the destination's directory when the object is
// made, so that an unwritable destination fails before any work, as does a
// directory or a named pipe that nobody reads; commit() puts it in the
// destination's place once it is complete and synced. A symbolic link is
// followed and its target replaced. A destination that is a device or a
// pipe is written in place. Making the object removes the abandoned
// temporaries of the destination first. Every failure throws what `failure`
// makes of the path, as given, and the reason (strerror, or "personne ne lit
// ce tube" for a named pipe nobody reads).
// The reason given for a named pipe nobody reads (its historical words).
inline constexpr const char* kNobodyReadsThePipe = "personne ne lit ce tube";

class AtomicFile {
 public:
  using Failure = UserError (*)(const std::string& path, const std::string& reason);

  AtomicFile(const std::string& path, Failure failure);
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
  void create_temporary(const struct stat* replaced);
  [[noreturn]] void fail(int error);

  std::string path_;       // as the user named it, for messages
  Failure failure_;
  std::string target_;     // the file replaced or written in place
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  int lock_fd_ = -1;       // holds the temporary's lock until it is gone or in place
  bool finished_ = false;
  bool committed_ = false;
  std::string buffer_;
};

// A set of files in one directory. The files are written into a hidden
// directory beside the target (`.NAME.tmp-XXXXXX`, in the target's parent,
// which must exist), synced with it, and commit() puts that directory in
// the target's place: a plain rename when the target is absent, otherwise an
// atomic exchange (renameat2 RENAME_EXCHANGE; where the file system lacks
// it, the old directory is renamed aside and the new one in). A replaced
// file of the set keeps its mode and group, the directory too.
//
// Entries of the old directory that are not part of the set (a user's
// files, links, pipes) stay where they are: they are linked into the new
// directory before the exchange, so that their path never stops naming
// them. What cannot be linked is never moved: a subdirectory or a mount
// point in the old directory, or a file the system will not link, stops
// the run before any change, with one message naming it (check() looks
// first, before any work, commit() again just before the exchange). Only a
// file added to the old directory between that last look and the exchange
// is moved into the new set just after; one that cannot be (a mount point
// made meanwhile) makes commit() throw, naming the hidden directory that
// still holds it. The old set is then removed. Every other failure throws
// what `failure` makes of one English sentence naming the path (and the
// cause); the directory is then as it was.
class AtomicDirectory {
 public:
  using Failure = UserError (*)(const std::string& what);

  explicit AtomicDirectory(Failure failure) : failure_(failure) {}
  ~AtomicDirectory();
  AtomicDirectory(const AtomicDirectory&) = delete;
  AtomicDirectory& operator=(const AtomicDirectory&) = delete;

  // Checks that `path` is a writable directory, or absent with a writable
  // parent directory, that none of the set's `names` is a directory inside
  // it, and that every other entry of it can stay (no subdirectory, no
  // mount point). Creates nothing, but removes the abandoned temporaries of
  // `path` (see remove_abandoned_temporaries). Throws otherwise.
  void check(const std::string& path, const std::vector<std::string>& names);

  // Writes `content` as the file `name` (no slash, one of the names given
  // to check()) of the new set, synced. Throws when the file cannot be
  // written whole; the hidden directory is removed then.
  void write(const std::string& name, std::string_view content);

  // Puts the new set in place. Throws when it cannot, with the old set
  // left in place and the hidden directory removed; or, the new set being
  // in place, when an entry added to the old directory meanwhile could not
  // be put back (the message says where it is).
  void commit();

 private:
  void create_temporary();
  void remove_temporary();
  void replace_existing();
  void link_old_files(int old_fd, int new_fd);
  void refuse_entries_that_cannot_stay(int old_fd);
  // Empties and removes the replaced directory; returns the path of an
  // entry that could not go back into the set in place ("" when none).
  std::string remove_replaced(const std::string& old_path);
  [[noreturn]] void fail(const std::string& what, int error);
  [[noreturn]] void refuse(const std::string& what) const;

  Failure failure_;
  std::string path_;   // the directory replaced (symbolic links resolved)
  std::string shown_;  // as the user named it, for messages
  std::vector<std::string> names_;
  std::string temporary_;  // the hidden directory, while it exists
  int lock_fd_ = -1;       // holds the hidden directory's lock
  struct stat replaced_{};  // of the directory that the new one replaces
  bool keep_mode_ = false;
};

#endif  // QUADMINE_COMMON_ATOMIC_WRITE_H_
