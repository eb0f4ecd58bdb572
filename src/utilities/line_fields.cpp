/*
 * Scans fields at a position that moves past each one read, so successive calls walk along a line;
 * the reader supplies such lines from one growing buffer.
 */
#include "utilities/line_fields.h"

#include <cstdlib>

#include "common/integer_text.h"

bool scan_int32(const char*& p, const char* end, int32_t& value) {
  // Skips on a copy, so a failure leaves the caller's pointer before the white space.
  const char* q = p;
  while (q < end && is_space(*q)) ++q;
  const IntegerText integer = read_integer(q, end);
  if (integer.end == nullptr || !integer.valid) return false;
  value = integer.value;
  p = integer.end;
  return true;
}

bool scan_int(std::string_view line, std::size_t& pos, std::optional<int32_t>& field) {
  const char* p = line.data() + pos;
  int32_t value = 0;
  if (!scan_int32(p, line.data() + line.size(), value)) return false;
  field = value;
  pos = static_cast<std::size_t>(p - line.data());
  return true;
}

bool scan_word(std::string_view line, std::size_t& pos, std::optional<std::string>& field) {
  while (pos < line.size() && is_space(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !is_space(line[pos])) ++pos;
  // Unlike in scan_int, `pos` has moved to the line's end by this failure.
  if (pos == start) return false;
  field.emplace(line.substr(start, pos - start));
  return true;
}

WholeLineReader::~WholeLineReader() { std::free(buffer_); }

std::optional<std::string_view> WholeLineReader::next(std::FILE* file) {
  const ssize_t length = getline(&buffer_, &capacity_, file);
  if (length < 0) return std::nullopt;
  // The view points into `buffer_`, so the next call or the reader's destruction invalidates it.
  return std::string_view(buffer_, static_cast<std::size_t>(length));
}
