#include "run_common/base_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cctype>
#include <cstring>

#include <sys/stat.h>

#include "common/error.h"
#include "common/set_identity.h"

namespace {

// Bytes read from the base per call: large reads keep loading at disk speed.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// How much of a malformed line the error message shows.
constexpr std::size_t kShownLineLength = 80;

// read_integer, quicker on the usual field: one to eight digits, no sign,
// which is always a valid integer of that value. Eight bytes are looked at
// at once, when the buffer holds them: the digits found by a mask, their
// value by three multiplications (the bytes are in memory order, so the
// first digit is the lowest byte).
IntegerText read_digits(const char* p, const char* end) {
  constexpr std::size_t kWord = 8;
  if (static_cast<std::size_t>(end - p) < kWord) return read_integer(p, end);
  uint64_t word;
  std::memcpy(&word, p, kWord);
  if constexpr (std::endian::native != std::endian::little) return read_integer(p, end);
  const uint64_t digits = word - 0x3030303030303030;
  // High bit of each byte that is not a digit; a borrow or carry only
  // reaches the bytes after the first such byte.
  const uint64_t other = (digits | (digits + 0x7676767676767676)) & 0x8080808080808080;
  if (other == 0) return read_integer(p, end);  // eight digits and maybe more
  const auto count = static_cast<unsigned>(std::countr_zero(other)) / 8;
  if (count == 0) return read_integer(p, end);
  // Only the `count` digits, moved up: the bytes below are leading zeros.
  uint64_t value = digits << (8 * (kWord - count));
  value = value * 10 + (value >> 8);
  value = (((value & 0x000000FF000000FF) * (100 + (uint64_t{1000000} << 32))) +
           (((value >> 16) & 0x000000FF000000FF) * (1 + (uint64_t{10000} << 32)))) >>
          32;
  return {p + count, true, static_cast<int32_t>(value)};
}

}  // namespace

void LineParser::end_field() {
  if (!integer_.valid()) {
    state_ = State::kMalformed;
    return;
  }
  fields_[field_++] = integer_.value();
  state_ = field_ == 4 ? State::kRest : State::kBeforeField;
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

std::size_t most_transactions_left(std::FILE* file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t position = ftello(file);
  if (position < 0 || position > status.st_size) return 0;
  constexpr std::size_t kShortestLine = 8;
  return static_cast<std::size_t>(status.st_size - position) / kShortestLine + 1;
}

BaseReader::BaseReader(std::FILE* file, bool english, SetFingerprint* fingerprint)
    : file_(file), english_(english), fingerprint_(fingerprint), buffer_(new char[kReadChunk]) {}

BaseReader::~BaseReader() = default;

bool BaseReader::refill() {
  if (line_open_ && shown_.size() <= kShownLineLength) {
    shown_.append(buffer_.get() + line_start_,
                  std::min(filled_ - line_start_, kShownLineLength + 1 - shown_.size()));
  }
  line_start_ = 0;
  position_ = 0;
  filled_ = std::fread(buffer_.get(), 1, kReadChunk, file_);
  if (fingerprint_ != nullptr) fingerprint_->extend(std::string_view(buffer_.get(), filled_));
  if (filled_ == 0 && std::ferror(file_)) {
    throw UserError(english_ ? "\nERROR: cannot read the base\n" : "\nERROR : Lecture de la base impossible...\n");
  }
  return filled_ > 0;
}

LineKind BaseReader::end_line(int32_t fields[4]) {
  ++line_number_;
  line_open_ = false;
  const LineKind kind = parser_.finish(fields);
  if (kind == LineKind::kMalformed) report_malformed();
  shown_.clear();
  line_start_ = position_;
  return kind;
}

void BaseReader::report_malformed() {
  // The line's number is final; show its first bytes, reading on to the
  // line end or just past what is shown, never further.
  const int64_t number = line_open_ ? line_number_ + 1 : line_number_;
  std::size_t end = position_;
  if (!line_open_ && end > line_start_ && (buffer_[end - 1] == '\n' || buffer_[end - 1] == '\r')) --end;
  if (shown_.size() <= kShownLineLength) {
    shown_.append(buffer_.get() + line_start_, std::min(end - line_start_, kShownLineLength + 1 - shown_.size()));
  }
  for (bool open = line_open_; open && shown_.size() <= kShownLineLength;) {
    if (position_ == filled_) {
      line_open_ = false;  // shown_ already holds this block's part
      if (!refill()) break;
    }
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
  if (english_) {
    throw UserError("\nERROR: line " + std::to_string(number) + " of the base is malformed (four integers expected): \"" +
                    shown + "\"\n");
  }
  throw UserError("\nERROR : Ligne " + std::to_string(number) +
                  " de la base mal formee (quatre entiers attendus) : \"" + shown + "\"\n");
}

bool BaseReader::next_whole_line(int32_t fields[4]) {
  // The fields are read straight from the buffer; the line's end is only
  // searched for when something follows the fourth field.
  const char* const start = buffer_.get() + position_;
  const char* const limit = buffer_.get() + filled_;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
  const char* p = start;
  for (int k = 0; k < 4; ++k) {
    while (p < limit && blank(*p)) ++p;
    const IntegerText field = read_digits(p, limit);
    // A field the buffer cuts may go on in the next block.
    if (!field.valid || field.end == limit) return false;
    const char next = *field.end;
    if (!blank(next) && (k < 3 || (next != '\n' && next != '\r'))) return false;
    fields[k] = field.value;
    p = field.end;
  }
  const char* end = p;
  if (*end != '\n' && *end != '\r') {
    end = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)));
    if (end == nullptr) return false;
    if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p))) {
      end = static_cast<const char*>(cr);
    }
  }
  ++line_number_;
  after_cr_ = *end == '\r';
  position_ = static_cast<std::size_t>(end - buffer_.get()) + 1;
  line_start_ = position_;
  return true;
}

bool BaseReader::next(int32_t fields[4]) {
  // Most lines are whole in the buffer and well formed: they are read in one
  // go. Any other line (blank, malformed, cut by the buffer's end, after a
  // CR) goes byte by byte through the parser, which decides it.
  if (!line_open_ && !after_cr_ && next_whole_line(fields)) return true;
  for (;;) {
    if (position_ == filled_ && !refill()) {
      if (line_open_ && end_line(fields) == LineKind::kTransaction) return true;
      return false;
    }
    const char c = buffer_[position_++];
    if (c == '\n' || c == '\r') {
      const bool second_half_of_crlf = c == '\n' && after_cr_;
      after_cr_ = c == '\r';
      if (second_half_of_crlf) {
        line_start_ = position_;
        continue;
      }
      if (end_line(fields) == LineKind::kTransaction) return true;
      continue;
    }
    after_cr_ = false;
    line_open_ = true;
    parser_.feed(c);
    if (parser_.malformed()) report_malformed();
  }
}
