#ifndef QUADMINE_LABEL_RESULT_READER_H_
#define QUADMINE_LABEL_RESULT_READER_H_

// Reading the result file that quadmine writes (in any of its modes), in
// the one result format (common/result_format.h), from an input of any
// size, with quadmine-label's messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_format.h"

class InputFile;

// Reads the records of a result file one at a time, so that memory holds one
// record whatever the file's size.
class ResultReader {
 public:
  // Reads from `input`, which must outlive the reader.
  explicit ResultReader(InputFile& input);

  // Reads the next record into *out; false after the last one (and at the
  // partial mark that ends a result a limit stopped, see partial()). Base
  // marks are taken on the way (see base()). Throws UserError
  // (common/error.h) "NAME: malformed result file: line L: WHAT" at the
  // first fault, naming the 1-based line and what was expected there (a
  // base mark without a fingerprint, or naming another base than the
  // first, is one), or when reading fails; or what `when_base` throws.
  bool next(ResultConcept* out);

  // Has `check` called with the fingerprint of the first base mark as soon
  // as it is read: before next() returns the record after it.
  void when_base(std::function<void(const std::string&)> check) { when_base_ = std::move(check); }

  // The fingerprint that the base marks read so far name; nothing before
  // the first (a result without one: the default run's, or an older one).
  const std::optional<std::string>& base() const { return base_; }

  // Whether next() has met the partial mark: the run that wrote the file
  // stopped early, so the records read are not all its concepts.
  bool partial() const { return partial_; }

  // The position, from 1, of the record that next() read last.
  int64_t record_number() const { return records_; }

  // The byte offset of the record that next() read last.
  uint64_t record_offset() const { return offset_; }

  // Reads again, into *out, record `number` found at byte `offset` of a
  // seekable input (see InputFile::line_at); fails as next() does (naming
  // line `number` + 1, the record's line in a result without base marks).
  void reread(uint64_t offset, int64_t number, ResultConcept* out);

 private:
  [[noreturn]] void malformed(int64_t line_number, const std::string& what) const;
  void parse(std::string_view line, int64_t line_number, ResultConcept* out) const;
  void take_base_mark(std::string_view line);

  InputFile& input_;
  bool started_ = false;
  bool open_line_ = true;  // the last line read ended with a line end
  bool partial_ = false;
  int64_t line_number_ = 0;
  int64_t records_ = 0;
  std::optional<std::string> base_;
  std::function<void(const std::string&)> when_base_;
  uint64_t offset_ = 0;
};

// Returns the concepts of the whole content of a result file, in file order,
// as ResultReader reads them, and sets *partial (when given) to whether it
// ends with the partial mark and *base (when given) to the fingerprint its
// base marks name; fails as ResultReader::next() does.
std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name,
                                             bool* partial = nullptr, std::optional<std::string>* base = nullptr);

#endif  // QUADMINE_LABEL_RESULT_READER_H_
