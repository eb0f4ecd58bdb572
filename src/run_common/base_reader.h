#ifndef QUADMINE_RUN_COMMON_BASE_READER_H_
#define QUADMINE_RUN_COMMON_BASE_READER_H_

// Reading a transaction base: one transaction per line, four decimal
// integers (user, tag, resource, fourth value). Both modes read their base
// through this reader, so they accept and refuse exactly the same files.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/integer_text.h"

class SetFingerprint;

enum class LineKind { kBlank, kTransaction, kMalformed };

// Decides one line, byte by byte, without storing it. A line of white space
// (space, tab, vertical tab, form feed) only is blank. A transaction line
// holds four integers (integer_text.h, the written form), each followed by
// white space or the end of the line; what
// follows the fourth integer and its blank is ignored. Anything else is
// malformed: "1-2-3-4", "1.5e3 2 3 4" and "2024-05 10 100 5" are refused
// rather than read as shifted numbers.
class LineParser {
 public:
  // Starts a new line.
  void reset() {
    state_ = State::kBeforeField;
    field_ = 0;
  }

  // Takes the next byte of the line (never a line end). Inline: it runs for
  // every byte of the base.
  void feed(char c) {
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

  // True once the line is known to be malformed, whatever follows.
  bool malformed() const { return state_ == State::kMalformed; }

  // Ends the line and returns its kind; on kTransaction, `fields` holds
  // user, tag, resource, fourth value.
  LineKind finish(int32_t fields[4]);

 private:
  enum class State { kBeforeField, kInField, kRest, kMalformed };
  static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
  }
  void end_field();

  State state_ = State::kBeforeField;
  int field_ = 0;
  IntegerScanner integer_;
  int32_t fields_[4] = {};
};

// At least the number of transaction lines left in `file` from its
// position, for reserving room for them: a transaction line takes 8 bytes
// at least (7 the last). 0 when the file is not a regular file or its size
// is unknown; never fails.
std::size_t most_transactions_left(std::FILE* file);

// Reads the transactions of an open base, line by line, in file order. A line
// ends at LF, CRLF or a lone CR. Memory stays bounded whatever the length of a
// line: a line is decided once its four fields are read, and the rest of it
// is skipped without being kept.
class BaseReader {
 public:
  // `english`: the exact mode's words for the errors below ("\nERROR: line N
  // of the base is malformed (four integers expected): \"...\"\n").
  // `fingerprint`, when given, is extended with every byte read, as read
  // (common/set_identity.h).
  explicit BaseReader(std::FILE* file, bool english = false, SetFingerprint* fingerprint = nullptr);
  ~BaseReader();
  BaseReader(const BaseReader&) = delete;
  BaseReader& operator=(const BaseReader&) = delete;

  // Reads up to the next transaction line, skipping blank lines, and stores
  // its fields. Returns false at the end of the base. Throws UserError on a
  // malformed line ("\nERROR : Ligne N de la base mal formee (quatre entiers
  // attendus) : \"...\"\n", the line cut to 80 bytes with non-printable bytes
  // shown as '?') and on a read error.
  bool next(int32_t fields[4]);

  // 1-based number of the line last returned by next(); blank lines count.
  int64_t line_number() const { return line_number_; }

 private:
  // Keeps the current line's first bytes that are still in the buffer, then
  // reads the next block; false at the end of the base.
  bool refill();
  // Reads a well-formed transaction line that lies whole in the buffer from
  // its first byte, exactly as the parser would; false, having read nothing,
  // for any other line.
  bool next_whole_line(int32_t fields[4]);
  // Ends the current line; returns its kind.
  LineKind end_line(int32_t fields[4]);
  [[noreturn]] void report_malformed();

  std::FILE* file_;
  bool english_;
  SetFingerprint* fingerprint_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  LineParser parser_;
  bool line_open_ = false;  // bytes of the current line have been read
  bool after_cr_ = false;   // the last line ended at a CR: an LF next is part of it
  int64_t line_number_ = 0;
  std::size_t line_start_ = 0;  // where the current line's bytes in the buffer begin
  std::string shown_;  // the current line's first bytes from earlier blocks, for messages
};

#endif  // QUADMINE_RUN_COMMON_BASE_READER_H_
