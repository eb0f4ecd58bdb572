#ifndef QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_
#define QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_

// Writes a set of files into a directory as one set: a reader, or another
// run writing into the same directory at the same time, sees either every
// file of the previous set or every file of the new one, never a mix.
// Every failure throws UserError (prepare/failure.h) with one message
// naming the path; the directory is then as it was.
//
// The files are written into a hidden directory beside the target
// (`.NAME.tmp-XXXXXX`, in the target's parent, which must exist), synced
// with it, and commit() puts that directory in the target's place: a plain
// rename when the target is absent, otherwise an atomic exchange
// (renameat2 RENAME_EXCHANGE; where the file system lacks it, the old
// directory is renamed aside and the new one in). Entries of the old
// directory that are not part of the set are kept: files are linked into
// the new directory before the exchange, and what is still missing
// (subdirectories, files added meanwhile) moved into it just after. The old
// set is then removed.
//
// Until commit() ends, the hidden directory is remembered (see
// common/interruption.h), so that SIGINT, SIGTERM or SIGHUP remove it; the
// destructor removes it too.

#include <string>
#include <string_view>
#include <vector>

class OutputDirectory {
 public:
  OutputDirectory() = default;
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Checks that `path` is a writable directory, or absent with a writable
  // parent directory, and that none of the set's `names` is a directory
  // inside it. Creates nothing. Throws UserError otherwise.
  void check(const std::string& path, const std::vector<std::string>& names);

  // Writes `content` as the file `name` (no slash, one of the names given
  // to check()) of the new set, synced. Throws UserError when the file
  // cannot be written whole; the hidden directory is removed then.
  void write(const std::string& name, std::string_view content);

  // Puts the new set in place. Throws UserError when it cannot, with the
  // old set left in place and the hidden directory removed.
  void commit();

 private:
  void create_temporary();
  void remove_temporary();
  void replace_existing();
  void link_old_files(int old_fd, int new_fd);
  void remove_replaced(const std::string& old_path);
  [[noreturn]] void fail(const std::string& what, int error);

  std::string path_;   // the directory replaced (symbolic links resolved)
  std::string shown_;  // as the user named it, for messages
  std::vector<std::string> names_;
  std::string temporary_;  // the hidden directory, while it exists
  unsigned mode_ = 0;      // of the directory that the new one replaces
  bool keep_mode_ = false;
};

#endif  // QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_
