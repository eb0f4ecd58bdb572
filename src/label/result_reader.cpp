/*
 * Turns the lines of a result file into records, one per call, and reports any fault with its line
 * number. next() takes a line from the input, handles partial and base marks itself, and passes
 * any other line to parse(). Whether the last line read had a line end is kept between calls and
 * decides if another line must follow. parse_result_file() instead handles content already in
 * memory and words its faults the same way.
 */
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
    // Lines arrive with their line end, so an empty first line reads as "\n"; an input with no
    // line at all ends without a record or a fault.
    if (*first != "\n") malformed(1, "expected an empty first line");
    line_number_ = 1;
    open_line_ = true;
  }
  while (open_line_) {
    const std::optional<std::string_view> line = input_.next_line();
    ++line_number_;
    // Every line end announces one more line, so the file cannot end with one.
    if (!line) malformed(line_number_, "expected 'U = {' at column 1");
    offset_ = input_.line_offset();
    // For "\nA\nB", A leaves this true and B makes it false, so the call after B returns false
    // without reading.
    open_line_ = line->back() == '\n';
    if (is_partial_mark(*line)) {
      if (open_line_) malformed(line_number_, "the partial mark is not the last line");
      partial_ = true;
      return false;
    }
    if (is_base_mark(*line)) {
      take_base_mark(open_line_ ? line->substr(0, line->size() - 1) : *line);
      continue;
    }
    parse(*line, line_number_, out);
    ++records_;
    return true;
  }
  return false;
}

void ResultReader::take_base_mark(std::string_view line) {
  const std::optional<std::string> fingerprint = base_of_mark(line);
  if (!fingerprint) malformed(line_number_, "expected a base fingerprint after '# base: '");
  // A repeated mark with the same fingerprint is accepted and does not call when_base_ again.
  if (base_) {
    if (*base_ != *fingerprint) malformed(line_number_, two_bases_fault(*base_, *fingerprint));
    return;
  }
  base_ = fingerprint;
  if (when_base_) when_base_(*base_);
}

void ResultReader::reread(uint64_t offset, int64_t number, ResultConcept* out) {
  parse(input_.line_at(offset), number + 1, out);
}

std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name, bool* partial,
                                             std::optional<std::string>* base) {
  std::vector<ResultConcept> concepts;
  if (const std::optional<ResultFormatFault> fault = parse_result_text(content, &concepts, partial, base)) {
    throw label_failure(name + ": malformed result file: line " + std::to_string(fault->line) + ": " +
                        fault->what);
  }
  return concepts;
}
