#ifndef QUADMINE_COMMON_INTEGER_TEXT_H_
#define QUADMINE_COMMON_INTEGER_TEXT_H_

// The integers of the project's text: the base's four fields, the result
// file's identifiers, the thresholds of a command line. One grammar, one
// implementation, so that every reader accepts and refuses the same text:
// an optional sign ('+' or '-'), then one or more decimal digits, of a value
// within the signed 32-bit range. What may end an integer (a blank, a
// comma, anything) is the format's to say; the integer itself is this.

#include <cstdint>

enum class IntegerForm {
  kWritten,    // as people and tools write it: "+4", "007" and "-0" are integers
  kCanonical,  // as the result file writes it: no '+', no leading zero, no "-0"
};

// Reads an integer one byte at a time, for readers that never hold their
// whole line.
class IntegerScanner {
 public:
  explicit IntegerScanner(IntegerForm form = IntegerForm::kWritten) : form_(form) {}

  // Starts a new integer at `c`; false when `c` can start none (neither a
  // sign nor a digit, or a '+' in the canonical form).
  bool begin(char c) {
    negative_ = c == '-';
    digits_ = 0;
    leading_zero_ = false;
    magnitude_ = 0;
    if (c == '-' || (c == '+' && form_ == IntegerForm::kWritten)) return true;
    return take(c);
  }

  // Takes the next byte: true when it is a digit, now part of the integer;
  // false when the integer ends before it.
  bool take(char c) {
    if (c < '0' || c > '9') return false;
    if (digits_ == 0) leading_zero_ = c == '0';
    ++digits_;
    if (magnitude_ <= kMostMagnitude) magnitude_ = magnitude_ * 10 + (c - '0');
    return true;
  }

  // True when what was taken is an integer: a digit at least, within the
  // range and of the form.
  bool valid() const {
    if (digits_ == 0 || magnitude_ > (negative_ ? kMostMagnitude : kMostMagnitude - 1)) return false;
    if (form_ == IntegerForm::kCanonical && leading_zero_ && (digits_ > 1 || negative_)) return false;
    return true;
  }

  // Its value, when valid().
  int32_t value() const { return static_cast<int32_t>(negative_ ? -magnitude_ : magnitude_); }

 private:
  static constexpr int64_t kMostMagnitude = int64_t{INT32_MAX} + 1;  // that of INT32_MIN

  IntegerForm form_;
  bool negative_ = false;
  int digits_ = 0;
  bool leading_zero_ = false;
  int64_t magnitude_ = 0;  // saturates just past the range
};

// The integer that starts exactly at `p` (nothing skipped before it), read
// up to `end` at most.
struct IntegerText {
  const char* end = nullptr;  // past its last digit; nullptr when no digit follows the sign
  bool valid = false;         // within the range and of the form
  int32_t value = 0;          // when valid
};

// Inline, as the scanner: readers call it for every field of a base.
inline IntegerText read_integer(const char* p, const char* end, IntegerForm form = IntegerForm::kWritten) {
  IntegerText text;
  IntegerScanner scanner(form);
  if (p == end || !scanner.begin(*p)) return text;
  const char* q = p + 1;
  while (q < end && scanner.take(*q)) ++q;
  const bool any_digit = *p >= '0' && *p <= '9' ? true : q > p + 1;
  if (!any_digit) return text;
  text.end = q;
  text.valid = scanner.valid();
  if (text.valid) text.value = scanner.value();
  return text;
}

#endif  // QUADMINE_COMMON_INTEGER_TEXT_H_
