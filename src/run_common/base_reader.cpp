#include "run_common/base_reader.h"

#include <cctype>

#include "common/error.h"

namespace {

// Bytes read from the base per call: large reads keep loading at disk speed.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// How much of a malformed line the error message shows.
constexpr std::size_t kShownLineLength = 80;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

}  // namespace

void LineParser::end_field() {
  if (!integer_.valid()) {
    state_ = State::kMalformed;
    return;
  }
  fields_[field_++] = integer_.value();
  state_ = field_ == 4 ? State::kRest : State::kBeforeField;
}

void LineParser::feed(char c) {
  switch (state_) {
    case State::kBeforeField:
      if (is_blank(c)) return;
      state_ = integer_.begin(c) ? State::kInField : State::kMalformed;
      return;
    case State::kInField:
      if (integer_.take(c)) return;
      if (is_blank(c)) {
        end_field();
      } else {
        state_ = State::kMalformed;
      }
      return;
    case State::kRest:
    case State::kMalformed:
      return;
  }
}

LineKind LineParser::finish(int32_t fields[4]) {
  if (state_ == State::kInField) end_field();
  LineKind kind = LineKind::kMalformed;
  if (state_ == State::kRest) {
    for (int n = 0; n < 4; ++n) fields[n] = fields_[n];
    kind = LineKind::kTransaction;
  } else if (state_ == State::kBeforeField && field_ == 0) {
    kind = LineKind::kBlank;
  }
  reset();
  return kind;
}

BaseReader::BaseReader(std::FILE* file)
    : file_(file), buffer_(new char[kReadChunk]) {}

BaseReader::~BaseReader() = default;

bool BaseReader::refill() {
  position_ = 0;
  filled_ = std::fread(buffer_.get(), 1, kReadChunk, file_);
  if (filled_ == 0 && std::ferror(file_)) {
    throw UserError("\nERROR : Lecture de la base impossible...\n");
  }
  return filled_ > 0;
}

LineKind BaseReader::end_line(int32_t fields[4]) {
  ++line_number_;
  line_open_ = false;
  const LineKind kind = parser_.finish(fields);
  if (kind == LineKind::kMalformed) report_malformed();
  shown_.clear();
  return kind;
}

void BaseReader::report_malformed() {
  // The line's number is final; show its first bytes, reading on to the
  // line end or just past what is shown, never further.
  const int64_t number = line_open_ ? line_number_ + 1 : line_number_;
  while (line_open_ && shown_.size() <= kShownLineLength) {
    if (position_ == filled_ && !refill()) break;
    const char c = buffer_[position_++];
    if (c == '\n' || c == '\r') break;
    shown_.push_back(c);
  }
  std::string shown;
  for (std::size_t i = 0; i < shown_.size() && i < kShownLineLength; ++i) {
    const auto c = static_cast<unsigned char>(shown_[i]);
    shown.push_back(std::isprint(c) ? static_cast<char>(c) : '?');
  }
  if (shown_.size() > kShownLineLength) shown += "...";
  throw UserError("\nERROR : Ligne " + std::to_string(number) +
                  " de la base mal formee (quatre entiers attendus) : \"" + shown + "\"\n");
}

bool BaseReader::next(int32_t fields[4]) {
  for (;;) {
    if (position_ == filled_ && !refill()) {
      if (line_open_ && end_line(fields) == LineKind::kTransaction) return true;
      return false;
    }
    const char c = buffer_[position_++];
    if (c == '\n' || c == '\r') {
      const bool second_half_of_crlf = c == '\n' && after_cr_;
      after_cr_ = c == '\r';
      if (second_half_of_crlf) continue;
      if (end_line(fields) == LineKind::kTransaction) return true;
      continue;
    }
    after_cr_ = false;
    line_open_ = true;
    if (shown_.size() <= kShownLineLength) shown_.push_back(c);
    parser_.feed(c);
    if (parser_.malformed()) report_malformed();
  }
}
