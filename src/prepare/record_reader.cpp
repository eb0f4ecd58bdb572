#include "prepare/record_reader.h"

#include <csv.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "common/line_reader.h"

#include "common/error.h"

namespace {

constexpr size_t kBlockSize = 1 << 20;

// Separated values without quoting: the fields of a line are views into the
// line itself, so nothing is copied unless a line straddles two blocks.
class SeparatedSplitter {
 public:
  SeparatedSplitter(char separator, const RecordHandler& on_record)
      : separator_(separator), on_record_(on_record) {}

  // Takes a line without its line end. Returns false when the handler asked
  // to stop.
  bool take_line(std::string_view line) {
    ++line_number_;
    if (line.empty()) return true;
    record_.line = line_number_;
    record_.fields.clear();
    size_t start = 0;
    for (;;) {
      const void* hit = std::memchr(line.data() + start, separator_, line.size() - start);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - line.data());
      record_.fields.push_back(line.substr(start, at - start));
      start = at + 1;
    }
    record_.fields.push_back(line.substr(start));
    return on_record_(record_);
  }

 private:
  char separator_;
  const RecordHandler& on_record_;
  int64_t line_number_ = 0;
  RawRecord record_;
};

// The lines of `source` as the record reader splits them: at LF, CRLF or a
// lone CR, a byte-order mark dropped, none longer than the format allows.
LineReader record_lines(const ByteSource& source, const std::string& name, const RecordFormat& format) {
  LineFormat lines;
  lines.any_line_end = true;
  lines.drop_byte_order_mark = true;
  lines.max_length = format.max_line_length;
  return LineReader(source, name, name, lines, prepare_failure, kBlockSize);
}

bool has_line_end(std::string_view line) {
  return !line.empty() && (line.back() == '\n' || line.back() == '\r');
}

// A line without its line end.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

void read_separated(const ByteSource& source, const std::string& name, const RecordFormat& format,
                    const RecordHandler& on_record) {
  SeparatedSplitter splitter(format.separator, on_record);
  LineReader lines = record_lines(source, name, format);
  while (const std::optional<std::string_view> line = lines.next()) {
    if (!splitter.take_line(without_line_end(*line))) return;
  }
}

int never_space(unsigned char) { return 0; }
int is_line_end(unsigned char c) { return c == '\r' || c == '\n'; }

// Drives libcsv one physical line at a time, so that the line where each
// record starts is known: a record starts on the line being fed when none
// was open before it.
class CsvSplitter {
 public:
  CsvSplitter(char separator, const RecordHandler& on_record, const BrokenRecordHandler& on_broken)
      : separator_(separator), on_record_(on_record), on_broken_(on_broken) {
    reset();
  }
  ~CsvSplitter() { csv_free(&parser_); }
  CsvSplitter(const CsvSplitter&) = delete;
  CsvSplitter& operator=(const CsvSplitter&) = delete;

  // Feeds a piece of the input; `ends_line` when it ends with the line end
  // of a physical line (LF, CRLF or a lone CR). Returns false when a handler asked to stop.
  bool feed(std::string_view piece, bool ends_line) {
    if (skipping_line_) {
      if (ends_line) {
        skipping_line_ = false;
        ++line_number_;
      }
      return true;
    }
    if (record_start_ == 0) record_start_ = line_number_;
    const size_t used = csv_parse(&parser_, piece.data(), piece.size(), &field_done, &record_done,
                                  this);
    if (stopped_) return false;
    if (used != piece.size()) {
      // A quote out of place: the record is lost; resume on the next line.
      if (!on_broken_(record_start_, "misplaced quote")) return false;
      reset();
      skipping_line_ = !ends_line;
      if (ends_line) ++line_number_;
      return true;
    }
    if (ends_line) {
      // A line with nothing but line ends opens no record; one that
      // continues a quoted field was opened on an earlier line.
      if (!line_has_content_ && record_start_ == line_number_) record_start_ = 0;
      ++line_number_;
      line_has_content_ = false;
    }
    return true;
  }

  // Ends the file. Returns false when a handler asked to stop.
  bool finish() {
    const int status = csv_fini(&parser_, &field_done, &record_done, this);
    if (stopped_) return false;
    if (status != 0) {
      return on_broken_(record_start_, "quoted field not closed at the end of the file");
    }
    return true;
  }

  // Whether a record is open across lines (a quoted field holds a line
  // end), and the line where it starts.
  bool record_open() const { return record_start_ != 0; }
  int64_t open_record_line() const { return record_start_; }

  void note_content(std::string_view piece) {
    for (char c : piece) {
      if (c != '\r' && c != '\n') {
        line_has_content_ = true;
        return;
      }
    }
  }

 private:
  void reset() {
    if (initialised_) csv_free(&parser_);
    csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI);
    initialised_ = true;
    csv_set_delim(&parser_, static_cast<unsigned char>(separator_));
    csv_set_space_func(&parser_, &never_space);
    csv_set_term_func(&parser_, &is_line_end);
    // libcsv grows a field 128 bytes at a time by default: quadratic on long
    // fields.
    csv_set_blk_size(&parser_, size_t{1} << 16);
    fields_.clear();
    storage_.clear();
    record_start_ = 0;
  }

  static void field_done(void* data, size_t length, void* self_pointer) {
    auto* self = static_cast<CsvSplitter*>(self_pointer);
    if (self->stopped_) return;
    if (self->record_start_ == 0) self->record_start_ = self->line_number_;
    self->fields_.emplace_back(self->storage_.size(), length);
    self->storage_.append(static_cast<const char*>(data), length);
  }

  static void record_done(int, void* self_pointer) {
    auto* self = static_cast<CsvSplitter*>(self_pointer);
    if (self->stopped_) return;
    self->record_.line = self->record_start_ != 0 ? self->record_start_ : self->line_number_;
    self->record_.fields.clear();
    for (const auto& [offset, length] : self->fields_) {
      self->record_.fields.emplace_back(self->storage_.data() + offset, length);
    }
    if (!self->on_record_(self->record_)) self->stopped_ = true;
    self->fields_.clear();
    self->storage_.clear();
    self->record_start_ = 0;
  }

  char separator_;
  const RecordHandler& on_record_;
  const BrokenRecordHandler& on_broken_;
  csv_parser parser_{};
  bool initialised_ = false;
  bool stopped_ = false;
  bool skipping_line_ = false;
  bool line_has_content_ = false;
  int64_t line_number_ = 1;
  int64_t record_start_ = 0;  // 0: no record open
  std::vector<std::pair<size_t, size_t>> fields_;  // offset and length in storage_
  std::string storage_;
  RawRecord record_;
};

void read_csv(const ByteSource& source, const std::string& name, const RecordFormat& format,
              const RecordHandler& on_record, const BrokenRecordHandler& on_broken) {
  CsvSplitter splitter(format.separator, on_record, on_broken);
  LineReader lines = record_lines(source, name, format);
  size_t record_bytes = 0;  // the lines so far of a record open across lines, with their ends
  while (const std::optional<std::string_view> line = lines.next()) {
    // A quoted field may hold line ends: the record, not the line, is what
    // memory holds, so a record over lines has the limit of one line.
    const bool continued = splitter.record_open();
    if (continued && record_bytes + without_line_end(*line).size() > format.max_line_length) {
      throw prepare_failure(name + ":" + std::to_string(splitter.open_record_line()) + ": record longer than " +
                            std::to_string(format.max_line_length) + " bytes (--max-line-length raises the limit)");
    }
    splitter.note_content(*line);
    if (!splitter.feed(*line, has_line_end(*line))) return;
    record_bytes = splitter.record_open() ? (continued ? record_bytes : 0) + line->size() : 0;
  }
  splitter.finish();
}

}  // namespace

void read_records(const ByteSource& source, const std::string& name, const RecordFormat& format,
                  const RecordHandler& on_record, const BrokenRecordHandler& on_broken) {
  if (format.csv) {
    read_csv(source, name, format, on_record, on_broken);
  } else {
    read_separated(source, name, format, on_record);
  }
}

void read_records(int fd, const std::string& name, const RecordFormat& format,
                  const RecordHandler& on_record, const BrokenRecordHandler& on_broken) {
  const ByteSource source = [fd](char* buffer, size_t size) {
    for (;;) {
      const ssize_t n = read(fd, buffer, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  };
  read_records(source, name, format, on_record, on_broken);
}
