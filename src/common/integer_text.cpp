#include "common/integer_text.h"

namespace {

constexpr int64_t kMostMagnitude = int64_t{INT32_MAX} + 1;  // that of INT32_MIN

}  // namespace

bool IntegerScanner::begin(char c) {
  negative_ = c == '-';
  digits_ = 0;
  leading_zero_ = false;
  magnitude_ = 0;
  if (c == '-' || (c == '+' && form_ == IntegerForm::kWritten)) return true;
  return take(c);
}

bool IntegerScanner::take(char c) {
  if (c < '0' || c > '9') return false;
  if (digits_ == 0) leading_zero_ = c == '0';
  ++digits_;
  if (magnitude_ <= kMostMagnitude) magnitude_ = magnitude_ * 10 + (c - '0');
  return true;
}

bool IntegerScanner::valid() const {
  if (digits_ == 0 || magnitude_ > (negative_ ? kMostMagnitude : kMostMagnitude - 1)) return false;
  if (form_ == IntegerForm::kCanonical && leading_zero_ && (digits_ > 1 || negative_)) return false;
  return true;
}

IntegerText read_integer(const char* p, const char* end, IntegerForm form) {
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
