#include "label/result_reader.h"

#include <optional>

#include "common/integer_text.h"
#include "label/failure.h"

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

std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name) {
  const std::string malformed = name + ": malformed result file: ";
  std::vector<ResultConcept> concepts;
  if (content.empty()) return concepts;
  if (content.front() != '\n')
    throw label_failure(malformed + "line 1: expected an empty first line");
  content.remove_prefix(1);
  int64_t line_number = 2;
  for (;;) {
    const size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    ResultConcept concept_record;
    const std::optional<std::string> fault = RecordParser(line).parse(&concept_record);
    if (fault)
      throw label_failure(malformed + "line " + std::to_string(line_number) + ": " + *fault);
    concepts.push_back(std::move(concept_record));
    if (end == std::string_view::npos) return concepts;
    content.remove_prefix(end + 1);
    ++line_number;
  }
}
