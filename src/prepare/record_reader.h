#ifndef QUADMINE_PREPARE_RECORD_READER_H_
#define QUADMINE_PREPARE_RECORD_READER_H_

// Splits one input file into records of fields, each with the line number
// where it starts (the first line of the file is line 1).
//
// Two formats:
//   - Separated (the default, tab): a record is one line, fields are split at
//     every separator byte, with no quoting: quotes are ordinary bytes.
//   - CSV (RFC 4180): fields are split at the separator (comma unless set
//     otherwise); a field may be quoted with `"`, inside which separators,
//     line ends and doubled quotes `""` stand for themselves. A record ends
//     at a CR, LF or CRLF outside quotes. Parsed by libcsv in strict mode.
// In both, a line ends at LF, CRLF or a lone CR, each counted as one line;
// a line that is empty is no record; a UTF-8 byte-order mark at the start of
// the file is dropped; no blank is ever trimmed from a field.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_reader.h"

struct RecordFormat {
  bool csv = false;
  char separator = '\t';
  // The most bytes of a line (its line end aside), or of a CSV record
  // whose quoted fields span lines: past it, reading stops with
  // "NAME:LINE: line (record) longer than N bytes", so memory stays
  // bounded on any input (/dev/zero).
  size_t max_line_length = kDefaultMaxLineLength;
};

// What the reader hands over for each record. The views stay valid only for
// the duration of the call.
struct RawRecord {
  int64_t line = 0;
  std::vector<std::string_view> fields;
};

// Called once per record, in file order; returning false stops the reading.
using RecordHandler = std::function<bool(const RawRecord& record)>;

// Called for a record that cannot be split (CSV only: a quote out of place,
// or a quoted field still open at the end of the file), with the line where
// it starts and a short reason. Returning false stops the reading; returning
// true skips the record, and reading resumes on the line after the one where
// the fault was found.
using BrokenRecordHandler = std::function<bool(int64_t line, const std::string& reason)>;

// Reads the file open on `fd` to its end (or until a handler returns false),
// handing each record to `on_record` and each unsplittable one to
// `on_broken`. Throws UserError "cannot read NAME: REASON" when reading
// fails (e.g. the file is a directory), and for a line or record past
// `format.max_line_length`, even where `on_broken` would skip; a handler's
// stop is not a failure.
// Handlers must not throw: they run inside the CSV parser's C frames.
void read_records(int fd, const std::string& name, const RecordFormat& format,
                  const RecordHandler& on_record, const BrokenRecordHandler& on_broken);

// The same reading from `source`, which may hand the bytes over in pieces
// of any size: the records and line numbers do not depend on them.
void read_records(const ByteSource& source, const std::string& name, const RecordFormat& format,
                  const RecordHandler& on_record, const BrokenRecordHandler& on_broken);

#endif  // QUADMINE_PREPARE_RECORD_READER_H_
