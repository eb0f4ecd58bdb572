#ifndef QUADMINE_LABEL_DICTIONARY_H_
#define QUADMINE_LABEL_DICTIONARY_H_

// A code-to-label dictionary, read whole into memory from a file in the
// dictionary format of a prepared set (prepared_set/dictionary_format.h),
// its labels decoded. Empty lines (CR alone included) are skipped, and a CR before a line's LF is dropped. The file is
// read line by line: memory holds the labels, not the file. An entry of code
// 0 whose label is a prepared set's identity (common/set_identity.h; the
// first line of what quadmine-prepare writes) is that identity, not a label.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/line_reader.h"
#include "prepared_set/dictionary_format.h"

class InputFile;

class Dictionary {
 public:
  // Reads the dictionary at `path`. Throws UserError (common/error.h),
  // naming the file, and the line for a bad line, when the file cannot be
  // read (a directory included), a line does not have five fields, its code
  // is not an integer in the signed 32-bit range, a code appears twice, or
  // a line is longer than `max_line_length` bytes.
  void load(const std::string& path, DictionaryLayout layout,
            std::size_t max_line_length = kDefaultMaxLineLength);

  // Same, from text already in memory; `name` stands for the file in
  // messages.
  void parse(std::string_view content, DictionaryLayout layout, const std::string& name);

  // Same, from `input`, named as `input` names itself.
  void read(InputFile& input, DictionaryLayout layout);

  // The identity of the prepared set that the dictionary says it belongs
  // to; nothing when it says none.
  const std::optional<std::string>& identity() const { return identity_; }

  // The decoded label of `code`, or nullptr when the dictionary lacks it.
  const std::string* find(int32_t code) const;

  const std::string& name() const { return name_; }
  size_t size() const { return labels_.size(); }
  // The smallest and the largest code; 0 when the dictionary is empty.
  int32_t smallest() const { return smallest_; }
  int32_t largest() const { return largest_; }
  // Every code with its decoded label.
  const std::unordered_map<int32_t, std::string>& labels() const { return labels_; }

 private:

  std::string name_;
  std::optional<std::string> identity_;
  int32_t smallest_ = 0;
  int32_t largest_ = 0;
  std::unordered_map<int32_t, std::string> labels_;
};

#endif  // QUADMINE_LABEL_DICTIONARY_H_
