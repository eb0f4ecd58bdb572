#ifndef QUADMINE_TESTS_PREPARE_SCRATCH_DIRECTORY_H_
#define QUADMINE_TESTS_PREPARE_SCRATCH_DIRECTORY_H_

// A fresh directory for one test, removed with its content afterwards, and
// small file helpers for the labelled-data tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quadmine-labelled-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// The whole file, or "<absent>" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

#endif  // QUADMINE_TESTS_PREPARE_SCRATCH_DIRECTORY_H_
