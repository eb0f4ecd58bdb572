#ifndef QUADMINE_TESTS_TEMP_DIR_H_
#define QUADMINE_TESTS_TEMP_DIR_H_

// The tests' one temporary directory and its file helpers. Standard library
// only, so that every test (and no library beyond the one it tests) can use
// it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with its
// content by the destructor, even where a test took its permissions away.
// Aborts when no directory can be made.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quadmine-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes `content` to `name` inside the directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Writes `content` as the whole file `path`.
inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The whole file, or "<absent>" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The names in `directory` that begin with `prefix` (hidden ones included),
// in listing order; none when it cannot be read.
inline std::vector<std::string> names_starting(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// `text` with every prepared set's identity (common/set_identity.h:
// "quadmine-set:" and 32 hex digits, in a dictionary; "set": "..." in
// prepare.json) written ID, for comparing files with what a test expects.
inline std::string with_set_identity_hidden(std::string text) {
  for (const std::string mark : {"quadmine-set:", "\"set\": \""}) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
      const size_t start = at + mark.size();
      if (text.size() - start >= 32) text.replace(start, 32, "ID");
    }
  }
  return text;
}

inline std::string TempDir::write(const std::string& name, const std::string& content) const {
  write_file(*this / name, content);
  return *this / name;
}

#endif  // QUADMINE_TESTS_TEMP_DIR_H_
