/*
 * Turns records and marks into result text and back. The append functions put a line end before
 * what they write, not after it, so pieces can be joined in any number and the last line stays
 * open. ResultFile formats each piece into one reused string and hands it to its AtomicFile.
 * Reading goes the other way: parse_result_text cuts the text at LF, tests each line for the two
 * marks, and gives the rest to a RecordParser, which walks the line once from left to right.
 */
#include "common/result_format.h"

#include <charconv>
#include <sys/stat.h>

#include "common/error.h"
#include "common/integer_text.h"
#include "common/set_identity.h"
#include "common/standard_output.h"

namespace {

// The closing brace belongs to no opening, since parse() takes it after the ids. append_record
// spells out the same bytes itself, so the two must change together.
constexpr std::string_view kOpenings[4] = {"U = {", ",  T = {", ",  R = {", ",  D = {"};
constexpr std::string_view kAbsentOpening = ",  N = ";

void append_set(std::string& out, IdList set) {
  // The longest id, -2147483648, takes 11 characters, so to_chars cannot run out of room and its
  // error code is ignored.
  char digits[16];
  for (int32_t id : set) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
    (void)ec;
    out.append(digits, end);
    out.append(", ");
  }
}

UserError refusal(const std::string& path, const std::string& reason) {
  return UserError("\nERROR : Ecriture du resultat \"" + path + "\" impossible (" + reason + ")...\n");
}

UserError english_refusal(const std::string& path, const std::string& reason) {
  const std::string said = reason == kNobodyReadsThePipe ? "nobody reads this named pipe" : reason;
  return UserError("\nERROR: cannot write the result " + path + ": " + said + "\n");
}

// A cursor over one line. pos_ moves only past text that was accepted, so a fault gives the column
// where the refused piece begins: "U = {4,9, }" stops after the 4 with "expected ', ' after an id
// at column 7".
class RecordParser {
 public:
  explicit RecordParser(std::string_view line) : line_(line) {}

  std::optional<std::string> parse(ResultConcept* out) {
    for (size_t k = 0; k < 4; ++k) {
      if (!skip_literal(kOpenings[k])) {
        return fault(std::string("expected '") + std::string(kOpenings[k]) + "'");
      }
      out->ids[k].clear();
      // Stopping at the end of the line as well leaves a missing brace to the check after the
      // loop: "U = {4, " gives "expected '}' at column 9". An empty set passes with no ids.
      while (pos_ < line_.size() && line_[pos_] != '}') {
        int32_t id;
        if (!read_id(&id)) return fault("expected an integer id or '}'");
        if (!skip_literal(", ")) return fault("expected ', ' after an id");
        out->ids[k].push_back(id);
      }
      if (!skip_literal("}")) return fault("expected '}'");
    }
    out->absent = 0;
    // Without this opening nothing is consumed, and leftover text is refused by the length check
    // below.
    if (skip_literal(kAbsentOpening) && !read_absent(&out->absent)) {
      return fault("expected a positive number of absent tuples");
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

  // A positive decimal without leading zeros or sign, as written.
  bool read_absent(uint64_t* absent) {
    const char* begin = line_.data() + pos_;
    const char* end = line_.data() + line_.size();
    // from_chars alone would take "0" and "01"; the first digit rules both out. A number too large
    // for 64 bits fails through ec.
    if (begin == end || *begin < '1' || *begin > '9') return false;
    const auto [stop, ec] = std::from_chars(begin, end, *absent);
    if (ec != std::errc()) return false;
    pos_ = static_cast<size_t>(stop - line_.data());
    return true;
  }

  std::string fault(const std::string& what) const {
    // Columns count bytes, from 1.
    return what + " at column " + std::to_string(pos_ + 1);
  }

  std::string_view line_;
  size_t pos_ = 0;
};

}  // namespace

void append_record(std::string& out, IdList u, IdList t, IdList r, IdList d, uint64_t absent) {
  out.append("\nU = {");
  append_set(out, u);
  out.append("},  T = {");
  append_set(out, t);
  out.append("},  R = {");
  append_set(out, r);
  out.append("},  D = {");
  append_set(out, d);
  out.append("}");
  if (absent > 0) {
    // The largest 64-bit number has 20 digits.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, absent);
    (void)ec;
    out.append(",  N = ");
    out.append(digits, end);
  }
}

// `reason` must hold no LF, or parse_result_text would refuse the file because the mark is not its
// last line.
void append_partial_mark(std::string& out, std::string_view reason) {
  out.append("\n");
  out.append(kPartialMark);
  out.append(reason);
}

bool is_partial_mark(std::string_view line) { return line.substr(0, kPartialMark.size()) == kPartialMark; }

void append_base_mark(std::string& out, std::string_view fingerprint) {
  out.append("\n");
  out.append(kBaseMark);
  out.append(fingerprint);
}

bool is_base_mark(std::string_view line) { return line.substr(0, kBaseMark.size()) == kBaseMark; }

std::optional<std::string> base_of_mark(std::string_view line) {
  // The prefix test comes first because substr throws when the line is shorter than kBaseMark.
  if (!is_base_mark(line) || !is_fingerprint_text(line.substr(kBaseMark.size()))) return std::nullopt;
  return std::string(line.substr(kBaseMark.size()));
}

std::string two_bases_fault(std::string_view first, std::string_view other) {
  return "a base mark names another base (" + std::string(other) + ", not " + std::string(first) +
         "): results of two bases put together";
}

std::optional<std::string> parse_record(std::string_view line, ResultConcept* out) {
  return RecordParser(line).parse(out);
}

// Records are added to *out without clearing it, and those read before a fault stay there. *base
// is filled only on success.
std::optional<ResultFormatFault> parse_result_text(std::string_view content, std::vector<ResultConcept>* out,
                                                   bool* partial, std::optional<std::string>* base) {
  if (partial != nullptr) *partial = false;
  std::optional<std::string> named;
  if (base != nullptr) *base = std::nullopt;
  if (content.empty()) return std::nullopt;
  if (content.front() != '\n') return ResultFormatFault{1, "expected an empty first line"};
  content.remove_prefix(1);
  int64_t line_number = 1;
  while (true) {
    ++line_number;
    const size_t end = content.find('\n');
    if (is_partial_mark(content.substr(0, end))) {
      if (end != std::string_view::npos) return ResultFormatFault{line_number, "the partial mark is not the last line"};
      if (partial != nullptr) *partial = true;
      break;
    }
    const std::string_view line = content.substr(0, end);
    if (is_base_mark(line)) {
      const std::optional<std::string> fingerprint = base_of_mark(line);
      if (!fingerprint) return ResultFormatFault{line_number, "expected a base fingerprint after '# base: '"};
      // A repeated mark is accepted when it names the same fingerprint.
      if (named && *named != *fingerprint) return ResultFormatFault{line_number, two_bases_fault(*named, *fingerprint)};
      named = fingerprint;
      if (end == std::string_view::npos) break;
      content.remove_prefix(end + 1);
      continue;
    }
    ResultConcept record;
    if (std::optional<std::string> fault = parse_record(content.substr(0, end), &record)) {
      return ResultFormatFault{line_number, *fault};
    }
    out->push_back(std::move(record));
    if (end == std::string_view::npos) break;
    // After a final line end, what remains is empty and goes round once more, where it is refused
    // as a record.
    content.remove_prefix(end + 1);
  }
  if (base != nullptr) *base = std::move(named);
  return std::nullopt;
}

void check_result_destination(const std::string& path, std::FILE* base, bool english) {
  struct stat read;
  // With no open base, or one that cannot be examined, the check is skipped without an error.
  if (base == nullptr || fstat(fileno(base), &read) != 0) return;
  if (is_same_file(path, read)) {
    throw english ? english_refusal(path, "it is the base being read") : refusal(path, "c'est la base lue");
  }
}

ResultFile::ResultFile(const std::string& path, bool english) : file_(path, english ? english_refusal : refusal) {}

void ResultFile::mark_base(std::string_view fingerprint) {
  record_.clear();
  append_base_mark(record_, fingerprint);
  file_.write(record_);
}

void ResultFile::add(IdList u, IdList t, IdList r, IdList d, uint64_t absent) {
  // Clearing keeps the string's capacity for the next record.
  record_.clear();
  append_record(record_, u, t, r, d, absent);
  file_.write(record_);
}

void ResultFile::mark_partial(std::string_view reason) {
  record_.clear();
  append_partial_mark(record_, reason);
  file_.write(record_);
}

void ResultFile::commit() {
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  file_.finish();
  // Asked again because output may have failed since the first check; throwing here still comes
  // before the destination is replaced.
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  file_.commit();
}
