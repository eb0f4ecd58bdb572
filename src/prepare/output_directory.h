#ifndef QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_
#define QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_

// Writes a set of files into a directory so that each file appears complete
// or not at all, and a failure before commit() leaves the directory as it was.
// Every failure throws UserError (prepare/failure.h) with one message naming
// the path.
//
// When the directory exists, each file is written to a hidden temporary
// beside its final name, and commit() renames them all into place. When it
// does not, the files are written into a hidden temporary directory beside
// it (its parent must exist), which commit() renames to the final name.
// Whatever is still temporary is removed by the destructor.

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
  // parent directory. Creates nothing. Throws UserError otherwise.
  void check(const std::string& path);

  // Writes `content` as the file `name` (no slash) of the directory, still
  // under a temporary name. Throws UserError when the file cannot be written
  // whole; nothing is left behind then.
  void write(const std::string& name, std::string_view content);

  // Gives every written file its final name. Throws UserError when a rename
  // fails: files renamed before the failure stay, the others are removed.
  void commit();

 private:
  struct Pending {
    std::string temporary;
    std::string final_name;
  };

  void prepare();
  void remove_temporaries();

  std::string path_;
  bool exists_ = false;
  std::string temporary_directory_;  // when the directory is absent
  std::vector<Pending> pending_;
};

#endif  // QUADMINE_PREPARE_OUTPUT_DIRECTORY_H_
