#include "label/result_reader.h"

#include <optional>

#include "common/integer_text.h"
#include "label/failure.h"
#include "label/input_file.h"

namespace {

constexpr std::string_view kOpenings[4] = {"U = {", ",  T = {", ",  R = {", ",  D = {"};

class RecordParser {
 public:
  explicit RecordParser(std::string_view line) : line_(line) {}

  // Parses the whole line as one record into *out; returns what was
  // expected at the first fault, or nothing.
  std::optional<std::string> parse(ResultConcept* out) {
    for (size_t k = 0; k < 4; ++k) {
      if (!skip_literal(kOpenings[k])) {
        return fault(std::string("expected '") + std::string(kOpenings[k]) + "'");
      }
      out->ids[k].clear();
      while (pos_ < line_.size() && line_[pos_] != '}') {
        int32_t id;
        if (!read_id(&id)) return fault("expected an integer id or '}'");
        if (!skip_literal(", ")) return fault("expected ', ' after an id");
        out->ids[k].push_back(id);
      }
      if (!skip_literal("}")) return fault("expected '}'");
    }
    if (pos_ != line_.size()) return fault("unexpected text after the record");
    return std::nullopt;
  }

 private:
  bool skip_literal(std::string_view text) {
    if (line_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }

  bool read_id(int32_t* id) {
    const IntegerText integer =
        read_integer(line_.data() + pos_, line_.data() + line_.size(), IntegerForm::kCanonical);
    if (integer.end == nullptr || !integer.valid) return false;
    *id = integer.value;
    pos_ = static_cast<size_t>(integer.end - line_.data());
    return true;
  }

  std::string fault(const std::string& what) const {
    return what + " at column " + std::to_string(pos_ + 1);
  }

  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

ResultReader::ResultReader(InputFile& input) : input_(input) {}

void ResultReader::malformed(int64_t line_number, const std::string& what) const {
  throw label_failure(input_.name() + ": malformed result file: line " +
                      std::to_string(line_number) + ": " + what);
}

void ResultReader::parse(std::string_view line, int64_t line_number, ResultConcept* out) const {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  const std::optional<std::string> fault = RecordParser(line).parse(out);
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
  parse(*line, line_number_, out);
  return true;
}

void ResultReader::reread(uint64_t offset, int64_t number, ResultConcept* out) {
  parse(input_.line_at(offset), number + 1, out);
}

std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name) {
  InputFile input = InputFile::from_text(content, name);
  ResultReader reader(input);
  std::vector<ResultConcept> concepts;
  ResultConcept concept_record;
  while (reader.next(&concept_record)) concepts.push_back(concept_record);
  return concepts;
}
