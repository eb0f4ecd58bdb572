#include "label/result_reader.h"

namespace {

constexpr std::string_view kOpenings[4] = {"U = {", ",  T = {", ",  R = {", ",  D = {"};

class RecordParser {
 public:
  explicit RecordParser(std::string_view line) : line_(line) {}

  // Parses the whole line as one record; false with *error on a fault.
  bool parse(ResultConcept* out, std::string* error) {
    for (size_t k = 0; k < 4; ++k) {
      if (!skip_literal(kOpenings[k])) return fail(std::string("expected '") +
                                              std::string(kOpenings[k]) + "'", error);
      out->ids[k].clear();
      while (pos_ < line_.size() && line_[pos_] != '}') {
        int32_t id;
        if (!read_id(&id)) return fail("expected an integer id or '}'", error);
        if (!skip_literal(", ")) return fail("expected ', ' after an id", error);
        out->ids[k].push_back(id);
      }
      if (!skip_literal("}")) return fail("expected '}'", error);
    }
    if (pos_ != line_.size()) return fail("unexpected text after the record", error);
    return true;
  }

 private:
  bool skip_literal(std::string_view text) {
    if (line_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }

  bool read_id(int32_t* id) {
    size_t p = pos_;
    const bool negative = p < line_.size() && line_[p] == '-';
    if (negative) ++p;
    const size_t digits = p;
    int64_t value = 0;
    while (p < line_.size() && line_[p] >= '0' && line_[p] <= '9') {
      value = value * 10 + (line_[p] - '0');
      if (value > int64_t{1} << 31) return false;
      ++p;
    }
    const size_t count = p - digits;
    if (count == 0 || (count > 1 && line_[digits] == '0')) return false;
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX || (negative && value == 0)) return false;
    *id = static_cast<int32_t>(value);
    pos_ = p;
    return true;
  }

  bool fail(const std::string& what, std::string* error) {
    *error = what + " at column " + std::to_string(pos_ + 1);
    return false;
  }

  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

bool parse_result_file(std::string_view content, std::vector<ResultConcept>* concepts,
                     std::string* error) {
  concepts->clear();
  if (content.empty()) return true;
  if (content.front() != '\n') {
    *error = "line 1: expected an empty first line";
    return false;
  }
  content.remove_prefix(1);
  int64_t line_number = 2;
  for (;;) {
    const size_t end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    ResultConcept concept_record;
    std::string what;
    if (!RecordParser(line).parse(&concept_record, &what)) {
      *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    }
    concepts->push_back(std::move(concept_record));
    if (end == std::string_view::npos) return true;
    content.remove_prefix(end + 1);
    ++line_number;
  }
}
