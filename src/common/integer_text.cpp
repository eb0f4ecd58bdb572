/*
 * Reads one integer from a bounded range, feeding IntegerScanner until it refuses a byte.
 */
#include "common/integer_text.h"

bool IntegerScanner::valid() const {
  // The negative side reaches one further: -2147483648 is valid, 2147483648 is not.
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
  // After a lone sign q is still p + 1, so text.end stays null.
  const bool any_digit = *p >= '0' && *p <= '9' ? true : q > p + 1;
  if (!any_digit) return text;
  text.end = q;
  text.valid = scanner.valid();
  if (text.valid) text.value = scanner.value();
  return text;
}
