#include "label/prepared_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"
#include "common/set_identity.h"
#include "label/input_file.h"
#include "prepared_set/description.h"
#include "prepared_set/set_files.h"

namespace {

// How many times a set replaced while it is read is read again.
constexpr int kReadings = 20;

// Closes a descriptor at the end of a scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) close(fd);
  }
};

std::string shown_identity(const std::optional<std::string>& identity) {
  return identity ? "set " + *identity : "no set identity";
}

// True when `path` no longer names the directory opened as `opened`: a run
// of quadmine-prepare has put another in its place.
bool replaced_since(const std::string& path, int opened) {
  struct stat now, then;
  if (fstat(opened, &then) != 0) return false;
  if (stat(path.c_str(), &now) != 0) return true;
  return now.st_dev != then.st_dev || now.st_ino != then.st_ino;
}

// One reading of the set in the open directory `fd`; *lacking is set when
// a file that sets may lack (prepare.json, counts.txt) was not there.
PreparedSet read_set_once(int fd, const std::string& directory, const std::array<bool, 4>& wanted,
                          std::size_t max_line_length, bool* lacking) {
  PreparedSet set;
  *lacking = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> identities;
  const std::string description_path = directory + "/" + kDescriptionFile;
  struct stat info;
  if (fstatat(fd, kDescriptionFile, &info, 0) == 0 || errno != ENOENT) {
    InputFile input(fd, kDescriptionFile, description_path, "description", max_line_length);
    std::string text;
    while (const std::optional<std::string_view> line = input.next_line()) text += *line;
    SetDescription description = parse_set_description(text, description_path);
    set.names = description.names;
    set.time = description.time;
    set.identity = description.identity;
    set.base_fingerprint = description.base;
    identities.emplace_back(description_path, description.identity);
    set.files.emplace_back(description_path, *input.status());
  } else {
    *lacking = true;
  }
  for (size_t k = 0; k < 4; ++k) {
    if (!wanted[k]) continue;
    const std::string path = directory + "/" + kDictionaryFiles[k];
    InputFile input(fd, kDictionaryFiles[k], path, "dictionary", max_line_length);
    set.files.emplace_back(path, *input.status());
    set.dictionaries[k].emplace();
    set.dictionaries[k]->read(input, dictionary_layout(k));
    identities.emplace_back(path, set.dictionaries[k]->identity());
  }
  if (fstatat(fd, kCountsFile, &info, 0) == 0 || errno != ENOENT) {
    const std::string path = directory + "/" + kCountsFile;
    InputFile input(fd, kCountsFile, path, "counts", max_line_length);
    set.files.emplace_back(path, *input.status());
    CountsFile counts = read_counts(input);
    identities.emplace_back(path, counts.identity);
    set.counts = std::move(counts.records);
  } else {
    *lacking = true;
  }
  if (!identities.empty()) {
    check_set_identity(identities);
    set.identity = identities.front().second;
  }
  if (fstatat(fd, kBaseFile, &info, 0) == 0) {
    set.base = info;
    set.files.emplace_back(directory + "/" + kBaseFile, info);
  }
  return set;
}

}  // namespace

void check_set_identity(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
  for (const auto& [path, identity] : files) {
    if (identity == files.front().second) continue;
    throw label_failure(path + " is not of the same prepared set as " + files.front().first +
                        " (" + shown_identity(identity) + ", not " +
                        shown_identity(files.front().second) +
                        "): the directory holds files of two runs of quadmine-prepare; prepare "
                        "it again");
  }
}

void check_result_of_set(const std::string& result, const std::optional<std::string>& result_base,
                         const std::string& directory, const PreparedSet& set, std::string_view force) {
  if (!result_base || !set.base_fingerprint || *result_base == *set.base_fingerprint) return;
  throw label_failure(result + " was mined from another base than the prepared set " + directory + " (its base " +
                      *result_base + ", the set's " + *set.base_fingerprint + " in " + directory + "/" +
                      kDescriptionFile + "): its labels would be wrong; label it with the dictionaries of the set "
                      "that its base came from, or give " + std::string(force) + " to label it anyway");
}

PreparedSet read_prepared_set(const std::string& directory, const std::array<bool, 4>& wanted,
                              std::size_t max_line_length) {
  for (int reading = 1;; ++reading) {
    const DescriptorCloser opened{open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (opened.fd < 0) {
      throw label_failure("cannot read dictionary directory " + directory + ": " +
                          std::strerror(errno));
    }
    try {
      bool lacking = false;
      PreparedSet set = read_set_once(opened.fd, directory, wanted, max_line_length, &lacking);
      // A file missing from a directory that has been replaced since may
      // have been removed with the old set as it was read: read the new one.
      if (!lacking || reading == kReadings || !replaced_since(directory, opened.fd)) return set;
    } catch (const UserError&) {
      // A fault of the directory that was in place then, if it has been
      // replaced since (its files removed as it was read): read the new one.
      if (reading == kReadings || !replaced_since(directory, opened.fd)) throw;
    }
  }
}
