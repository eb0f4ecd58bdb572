/*
 * Sorts options of the form DIM=REST into four sets, one per dimension, and answers lookups in
 * them. Both adders share one splitter, which turns the dimension's name into the set's index.
 * Labels add up over calls, and one given twice is held once.
 */
#include "common/stop_labels.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

const std::array<const char*, 4> kStopLabelDimensions = {"users", "tags", "resources", "values"};

namespace {

// The dimension and the rest of "DIM=REST"; throws for a bad DIM.
std::pair<size_t, std::string_view> split(std::string_view option, std::string_view text,
                                          std::string_view rest_name, StopLabels::Failure failure) {
  // Only the first '=' splits, so "tags=a=b" gives index 1 and the label "a=b". Without any '=',
  // the whole text becomes the dimension, and the test in the loop refuses it.
  const size_t equals = text.find('=');
  const std::string_view dimension = text.substr(0, equals);
  for (size_t k = 0; k < 4; ++k) {
    if (equals != std::string_view::npos && dimension == kStopLabelDimensions[k]) {
      return {k, text.substr(equals + 1)};
    }
  }
  throw failure(std::string(option) + " wants users=" + std::string(rest_name) + ", tags=" +
                std::string(rest_name) + ", resources=" + std::string(rest_name) + " or values=" +
                std::string(rest_name) + ", not '" + std::string(text) + "'");
}

}  // namespace

void StopLabels::add_label(std::string_view option, std::string_view text, Failure failure) {
  const auto [k, label] = split(option, text, "LABEL", failure);
  if (label.empty()) throw failure(std::string(option) + " " + std::string(text) + ": the label is empty");
  labels_[k].emplace(label);
}

void StopLabels::add_file(std::string_view option, std::string_view text, Failure failure) {
  const auto [k, file] = split(option, text, "FILE", failure);
  const std::string path(file);
  struct stat status;
  // Opening a directory for reading can succeed on Linux and fail only at the first read, so it is
  // refused beforehand.
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw failure(std::string(option) + ": cannot read " + path + ": Is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw failure(std::string(option) + ": cannot read " + path + ": " + std::strerror(errno));
  std::string line;
  while (std::getline(in, line)) {
    // The CR goes before the test for emptiness, so a blank line with a CR LF ending is skipped
    // too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) labels_[k].insert(line);
  }
  // The loop ends alike at end of file and on a read error; only bad() tells them apart.
  if (in.bad()) throw failure(std::string(option) + ": cannot read " + path + ": " + std::strerror(errno));
}

bool StopLabels::empty() const {
  return std::all_of(labels_.begin(), labels_.end(), [](const auto& set) { return set.empty(); });
}

bool StopLabels::holds(size_t k, std::string_view label) const {
  return !labels_[k].empty() && labels_[k].find(label) != labels_[k].end();
}

std::vector<std::string> StopLabels::sorted(size_t k) const {
  std::vector<std::string> out(labels_[k].begin(), labels_[k].end());
  std::sort(out.begin(), out.end());
  return out;
}
