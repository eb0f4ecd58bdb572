#include "label/result_reader.h"

#include <optional>

#include "common/error.h"
#include "label/input_file.h"

ResultReader::ResultReader(InputFile& input) : input_(input) {}

void ResultReader::malformed(int64_t line_number, const std::string& what) const {
  throw label_failure(input_.name() + ": malformed result file: line " +
                      std::to_string(line_number) + ": " + what);
}

void ResultReader::parse(std::string_view line, int64_t line_number, ResultConcept* out) const {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::optional<std::string> fault = parse_record(line, out);
  if (fault) malformed(line_number, *fault);
}

bool ResultReader::next(ResultConcept* out) {
  if (!started_) {
    started_ = true;
    const std::optional<std::string_view> first = input_.next_line();
    if (!first) return false;
    if (*first != "\n") malformed(1, "expected an empty first line");
    line_number_ = 1;
    open_line_ = true;
  }
  if (!open_line_) return false;
  const std::optional<std::string_view> line = input_.next_line();
  ++line_number_;
  // Every line end announces one more record, so the file cannot end with one.
  if (!line) malformed(line_number_, "expected 'U = {' at column 1");
  offset_ = input_.line_offset();
  open_line_ = line->back() == '\n';
  if (is_partial_mark(*line)) {
    if (open_line_) malformed(line_number_, "the partial mark is not the last line");
    partial_ = true;
    return false;
  }
  parse(*line, line_number_, out);
  return true;
}

void ResultReader::reread(uint64_t offset, int64_t number, ResultConcept* out) {
  parse(input_.line_at(offset), number + 1, out);
}

std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name, bool* partial) {
  std::vector<ResultConcept> concepts;
  if (const std::optional<ResultFormatFault> fault = parse_result_text(content, &concepts, partial)) {
    throw label_failure(name + ": malformed result file: line " + std::to_string(fault->line) + ": " +
                        fault->what);
  }
  return concepts;
}
