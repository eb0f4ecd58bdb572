#ifndef QUADMINE_UTILITIES_LINE_FIELDS_H_
#define QUADMINE_UTILITIES_LINE_FIELDS_H_

// The dataset utilities' reading: text lines whole and their fields
// scanned the way the C formats "%d" and "%s" read them. The utilities
// keep a FILE*'s position from one call to the next (a dictionary lookup
// goes on after the line the last one found), which the programs' block
// reader (common/line_reader.h) cannot; the numbers are those of the one
// integer grammar (common/integer_text.h).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// White space as the C library's isspace sees it in the "C" locale.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads an integer (integer_text.h, the written form) at `p` (before `end`)
// after white space, ending wherever its digits end, as "%d" does. On success advances `p`
// past the digits. Fails, leaving `value` alone, when there is no number or
// it lies outside the signed 32-bit range.
bool scan_int32(const char*& p, const char* end, int32_t& value);

// The same at position `pos` of `line`; on success stores the number in
// `field` and advances `pos`.
bool scan_int(std::string_view line, std::size_t& pos, std::optional<int32_t>& field);

// Reads a word (a run of non-white-space characters) at `pos` after white
// space, as "%s" does; fails when none is left.
bool scan_word(std::string_view line, std::size_t& pos, std::optional<std::string>& field);

// Reads lines whole, whatever their length, into one buffer reused from
// line to line.
class WholeLineReader {
 public:
  WholeLineReader() = default;
  WholeLineReader(const WholeLineReader&) = delete;
  WholeLineReader& operator=(const WholeLineReader&) = delete;
  ~WholeLineReader();

  // The next line of `file`, line end included when there is one; nothing
  // once no byte is left (or on a read error).
  std::optional<std::string_view> next(std::FILE* file);

 private:
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

#endif  // QUADMINE_UTILITIES_LINE_FIELDS_H_
