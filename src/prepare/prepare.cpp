#include "prepare/prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>

#include "common/error.h"
#include "prepare/label_table.h"
#include "common/atomic_write.h"
#include "common/set_identity.h"
#include "prepared_set/description.h"
#include "prepared_set/dictionary_format.h"
#include "prepared_set/set_files.h"
#include "prepare/quadruple_set.h"

namespace {

// How the warnings and counts begin, as the failures do.
const std::string kProgram = std::string(kPrepareProgram) + ": ";
constexpr const char* kDimensionNames[4] = {"user", "tag", "resource", "fourth-value"};
constexpr size_t kSkippedLinesShown = 5;
constexpr const char* kDimensionKeys[4] = {"users", "tags", "resources", "values"};

// Decides whether a column option is a position or a name. Digits alone make it a position, so a
// header column literally called 2020 can be chosen only by its number. A sign, a blank or an
// empty text makes it a name.
bool is_column_number(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A field shown in a message: clipped, and without bytes that would break
// the message's line.
std::string shown(std::string_view field) {
  std::string out;
  for (char c : field.substr(0, 60)) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would all
    // turn into '?', spoiling UTF-8 text.
    out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  }
  if (field.size() > 60) out += "...";
  return out;
}

class Preparer {
 public:
  Preparer(const PrepareOptions& options, std::ostream& messages)
      : options_(options), messages_(messages) {}

  void run() {
    check_columns_without_header();
    output_.check(options_.output_directory, std::vector<std::string>(kSetFiles.begin(), kSetFiles.end()));
    read_inputs();
    check_some_record();
    write_output(code());
    report();
    warn_of_header_like_records();
  }

  PreparedRecords prepare_in_memory() {
    check_columns_without_header();
    read_inputs();
    check_some_record();
    Coded coded = code();
    PreparedRecords prepared;
    for (size_t k = 0; k < 4; ++k) {
      prepared.labels[k].reserve(coded.order[k].size());
      for (uint32_t id : coded.order[k]) prepared.labels[k].emplace_back(labels_[k].label(id));
    }
    prepared.quadruples = std::move(coded.base);
    prepared.rows = std::move(coded.rows);
    prepared.records_read = records_read_;
    prepared.records_skipped = records_skipped_;
    prepared.records_stopped = records_stopped();
    return prepared;
  }

 private:
  void check_columns_without_header() {
    for (size_t k = 0; k < 4; ++k) {
      const std::string& spec = options_.columns[k];
      if (is_column_number(spec)) {
        size_t number = 0;
        const auto [end, ec] = std::from_chars(spec.data(), spec.data() + spec.size(), number);
        // A number too large for size_t is reported through ec rather than wrapped. Zero must be
        // refused because the index stored below is number - 1.
        if (ec != std::errc() || number == 0 || number > 1000000) {
          throw prepare_failure("column " + spec + " is not a column number (1, 2, ...)");
        }
        column_index_[k] = number - 1;
      } else if (!options_.header) {
        throw prepare_failure("column '" + spec + "' is a name: names need --header");
      }
    }
  }

  // Resolves the named columns against a file's header.
  void resolve_header(const RawRecord& header, const std::string& file) {
    // Only named columns are looked up again, so they may stand at different positions in
    // different files, while numbered ones keep their index throughout. With the header "who what
    // url when", the name "url" gives index 2.
    for (size_t k = 0; k < 4; ++k) {
      const std::string& spec = options_.columns[k];
      if (is_column_number(spec)) continue;
      size_t found = header.fields.size();
      for (size_t i = 0; i < header.fields.size(); ++i) {
        if (header.fields[i] == spec) {
          found = i;
          break;
        }
      }
      if (found == header.fields.size()) {
        throw prepare_failure(file + ":" + std::to_string(header.line) + ": unknown column name '" +
                              spec + "'");
      }
      // The search goes on past the first match, since a name that occurs twice would otherwise
      // silently mean its leftmost column. The message counts from 1: matches at indexes 1 and 3
      // are shown as columns 2 and 4.
      for (size_t i = found + 1; i < header.fields.size(); ++i) {
        if (header.fields[i] == spec) {
          throw prepare_failure(file + ":" + std::to_string(header.line) + ": column name '" +
                                spec + "' is ambiguous (columns " + std::to_string(found + 1) +
                                " and " + std::to_string(i + 1) + ")");
        }
      }
      column_index_[k] = found;
    }
    // The first header supplies the names recorded in prepare.json. A numbered column beyond the
    // header's width has no name there and keeps its number as text.
    if (column_names_[0].empty()) {
      for (size_t k = 0; k < 4; ++k) {
        const size_t index = column_index_[k];
        column_names_[k] = index < header.fields.size() ? std::string(header.fields[index])
                                                        : options_.columns[k];
      }
    }
  }

  uint64_t records_stopped() const {
    uint64_t total = 0;
    for (const uint64_t n : stopped_) total += n;
    return total;
  }

  void check_some_record() const {
    if (records_read_ == records_skipped_ + records_stopped()) {
      std::string message = "no valid record (" + std::to_string(records_read_) + " read, " +
                            std::to_string(records_skipped_) + " skipped";
      if (records_stopped() > 0) {
        message += ", " + std::to_string(records_stopped()) + " dropped for a stop label";
      }
      message += ")";
      if (!options_.output_directory.empty()) message += ": nothing to write into " + options_.output_directory;
      throw prepare_failure(message);
    }
  }

  void read_inputs() {
    if (options_.inputs.empty()) {
      read_input("-");
    } else {
      for (source_ = 0; source_ < options_.inputs.size(); ++source_) read_input(options_.inputs[source_]);
    }
  }

  void read_input(const std::string& input) {
    const bool standard_input = input == "-";
    const std::string file = standard_input ? "standard input" : input;
    const int fd = standard_input ? 0 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw prepare_failure("cannot read " + file + ": " + std::strerror(errno));
    // Both flags start afresh for each file: every file brings its own header, and each may have a
    // first record that looks like one.
    bool header_pending = options_.header;
    bool first_record_seen = false;
    // The handlers run inside the CSV parser's C frames, which an exception
    // must not cross: a fault is kept here and raised once reading stops.
    std::exception_ptr fault;
    // Returning false stops the reader. The header line is consumed here without being counted as
    // a record.
    const RecordHandler on_record = [&](const RawRecord& record) {
      try {
        if (header_pending) {
          header_pending = false;
          resolve_header(record, file);
          return true;
        }
        ++records_read_;
        const bool first = !first_record_seen;
        first_record_seen = true;
        take(record, file, first);
        return true;
      } catch (...) {
        fault = std::current_exception();
        return false;
      }
    };
    const BrokenRecordHandler on_broken = [&](int64_t line, const std::string& reason) {
      try {
        // Without its header a file's columns are unknown.
        if (header_pending) {
          throw prepare_failure(file + ":" + std::to_string(line) + ": bad header: " + reason);
        }
        ++records_read_;
        // A broken record uses up the file's first place, so the record after it is not suspected
        // of being a header.
        first_record_seen = true;
        bad_record(file, line, reason);
        return true;
      } catch (...) {
        fault = std::current_exception();
        return false;
      }
    };
    // The descriptor is closed whether reading ends or throws.
    struct Closer {
      int owned;  // -1 for standard input, which stays open
      ~Closer() {
        if (owned >= 0) close(owned);
      }
    } closer{standard_input ? -1 : fd};
    read_records(fd, file, options_.format, on_record, on_broken);
    // Must come after read_records() has returned, when no parser frame is left on the stack. The
    // closer still releases the descriptor as this unwinds.
    if (fault) std::rethrow_exception(fault);
  }

  // Either ends the run or counts the record as skipped. Callers have already counted it in
  // records_read_, so the difference of the two counters is the number of records taken. Only the
  // first few places are kept, which bounds the memory used when many records are bad.
  void bad_record(const std::string& file, int64_t line, const std::string& reason) {
    const std::string where = file + ":" + std::to_string(line);
    if (!options_.skip_bad) throw prepare_failure(where + ": " + reason);
    if (skipped_where_.size() < kSkippedLinesShown) skipped_where_.push_back(where);
    ++records_skipped_;
  }

  // Adds the record's quadruple, or hands it to bad_record when it is bad.
  // `first` when the record is the first of a file without a header.
  void take(const RawRecord& record, const std::string& file, bool first) {
    CodedQuadruple ids;
    for (size_t k = 0; k < 4; ++k) {
      const size_t index = column_index_[k];
      if (index >= record.fields.size()) {
        bad_record(file, record.line,
                   "too few columns (" + std::to_string(record.fields.size()) + ", the " +
                       kDimensionNames[k] + " column is " + std::to_string(index + 1) + ")");
        return;
      }
      if (record.fields[index].empty()) {
        bad_record(file, record.line,
                   std::string("empty ") + kDimensionNames[k] + " field (column " +
                       std::to_string(index + 1) + ")");
        return;
      }
    }
    std::string bucket;
    std::string_view value = record.fields[column_index_[3]];
    std::optional<int64_t> instant;
    if (options_.time) {
      instant = parse_timestamp(value, options_.bare_number);
      std::optional<std::string> label;
      if (instant) label = bucket_label(*instant, *options_.time);
      if (!label) {
        std::string reason = "timestamp '" + shown(value) + "' does not parse";
        if (first && !options_.header) reason += " (if this line names the columns, give --header)";
        bad_record(file, record.line,
                   reason + "; accepted: " +
                       accepted_timestamp_forms(options_.bare_number, "--epoch"));
        return;
      }
      bucket = std::move(*label);
      value = bucket;
    }
    // A dropped record leaves no trace: no label, no period of the span.
    if (!options_.stop_labels.empty()) {
      for (size_t k = 0; k < 4; ++k) {
        if (options_.stop_labels.holds(k, k == 3 ? value : record.fields[column_index_[k]])) {
          ++stopped_[k];
          return;
        }
      }
    }
    if (instant) {
      span_.take(*instant, record.fields[column_index_[3]], source_, record.line);
    }
    for (size_t k = 0; k < 3; ++k) ids[k] = labels_[k].intern(record.fields[column_index_[k]]);
    ids[3] = labels_[3].intern(value);
    quadruples_.add(ids);
    count_uses(ids);
    if (first && !options_.header) first_records_.push_back({file, record.line, ids});
  }

  // The provisional ids of each dimension in code order, and the base.
  struct Coded {
    std::array<std::vector<uint32_t>, 4> order;
    LargeVector<CodedQuadruple> base;
    LargeVector<uint64_t> rows;  // of each quadruple of base
  };

  Coded code() {
    if (options_.time && !span_.empty()) code_every_period();
    Coded coded;
    std::array<std::vector<uint32_t>, 4> codes;
    for (size_t k = 0; k < 4; ++k) codes[k] = labels_[k].finish(&coded.order[k]);
    coded.base = quadruples_.take_sorted(codes, &coded.rows);
    distinct_ = coded.base.size();
    return coded;
  }

  void write_output(const Coded& coded) {
    const LargeVector<CodedQuadruple>& base = coded.base;
    const std::array<std::vector<uint32_t>, 4>& order = coded.order;

    LargeString text;
    text.reserve(base.size() * 24);
    char number[16];
    for (const CodedQuadruple& q : base) {
      for (size_t k = 0; k < 4; ++k) {
        const auto [end, ec] = std::to_chars(number, number + sizeof number, q[k]);
        text.append(number, end);
        text.push_back(k == 3 ? '\n' : ' ');
      }
    }
    // The set's identity covers the base and every label in code order,
    // so it is known before the first dictionary, which carries it.
    SetFingerprint fingerprint;
    fingerprint.add(std::string_view(text.data(), text.size()));
    base_fingerprint_ = base_fingerprint(std::string_view(text.data(), text.size()));
    output_.write(kBaseFile, text);
    // counts.txt: its identity line first, filled in once the identity is
    // known (its length is fixed), then base.txt's lines with their rows.
    const std::string identity_line = identity_entry_label(std::string(32, '0')) + "\n";
    text.assign(identity_line.begin(), identity_line.end());
    for (size_t i = 0; i < base.size(); ++i) {
      for (size_t k = 0; k < 4; ++k) {
        const auto [end, ec] = std::to_chars(number, number + sizeof number, base[i][k]);
        text.append(number, end);
        text.push_back(' ');
      }
      char rows[24];
      const auto [end, ec] = std::to_chars(rows, rows + sizeof rows, coded.rows[i]);
      text.append(rows, end);
      text.push_back('\n');
    }
    fingerprint.add(kCountsFile);
    fingerprint.add(std::string_view(text.data(), text.size()).substr(identity_line.size()));
    for (size_t k = 0; k < 4; ++k) {
      fingerprint.add(kDictionaryFiles[k]);
      for (const uint32_t id : order[k]) fingerprint.add(labels_[k].label(id));
    }
    identity_ = fingerprint.identity();
    const std::string identity_entry = identity_entry_label(identity_) + "\n";
    std::copy(identity_entry.begin(), identity_entry.end(), text.begin());
    output_.write(kCountsFile, std::string_view(text.data(), text.size()));
    LargeString().swap(text);

    std::string entries;
    for (size_t k = 0; k < 4; ++k) {
      entries.clear();
      entries.reserve(labels_[k].label_bytes() + 24 * size_t{labels_[k].size()} + 64);
      append_dictionary_entry(dictionary_layout(k), 0, identity_entry_label(identity_), &entries);
      for (uint32_t c = 0; c < order[k].size(); ++c) {
        append_dictionary_entry(dictionary_layout(k), c + 1, labels_[k].label(order[k][c]), &entries);
      }
      output_.write(kDictionaryFiles[k], entries);
    }
    output_.write(kDescriptionFile, description());
    output_.commit();
  }

  // What prepare.json holds: the columns used, the options, the count,
  // the set's identity and its base's fingerprint.
  std::string description() const {
    SetDescription set;
    for (size_t k = 0; k < 4; ++k) set.names[k] = column_names_[k].empty() ? options_.columns[k] : column_names_[k];
    if (options_.time) set.time = time_grain_name(*options_.time);
    set.identity = identity_;
    set.base = base_fingerprint_;
    PrepareProvenance run;
    run.inputs = options_.inputs.empty() ? std::vector<std::string>{"-"} : options_.inputs;
    run.records = records_read_ - records_skipped_ - records_stopped();
    for (size_t k = 0; k < 4; ++k) run.stop_labels[k] = options_.stop_labels.sorted(k);
    return describe_set(set, run);
  }

  // Gives a code to every time bucket from the earliest to the latest, used
  // or not, so that codes count periods (a gap of k empty buckets between
  // two values is a difference of k + 1 in their codes).
  // Refused, naming the earliest and the latest records, past
  // --max-periods.
  void code_every_period() {
    const auto where = [&](const SpanEnd& end) {
      const std::string file = options_.inputs.empty() || options_.inputs[end.source] == "-"
                                   ? std::string("standard input")
                                   : options_.inputs[end.source];
      return file + ":" + std::to_string(end.line);
    };
    const PeriodCoding periods =
        code_periods(span_, *options_.time, options_.max_periods, where, options_.time_option,
                     options_.max_periods_option);
    if (!periods.refusal.empty()) throw prepare_failure(periods.refusal);
    const uint32_t used = labels_[3].size();
    for (const std::string& period : periods.labels) labels_[3].intern(period);
    empty_periods_ = labels_[3].size() - used;
  }

  // Counts, per dimension, the records that use each label, up to two: all
  // that the header check needs.
  void count_uses(const CodedQuadruple& ids) {
    for (size_t k = 0; k < 4; ++k) {
      std::vector<uint8_t>& uses = uses_[k];
      // The size_t operand keeps the sum from wrapping to 0 at the largest 32-bit id.
      if (ids[k] >= uses.size()) uses.resize(ids[k] + size_t{1}, 0);
      // Stopping at 2 also keeps the one-byte counter from wrapping back to 1, which would make a
      // common label look unique.
      if (uses[ids[k]] < 2) ++uses[ids[k]];
    }
  }

  // A forgotten --header turns each file's header into one record whose
  // labels no other record has, while the other records share theirs.
  void warn_of_header_like_records() {
    const uint64_t taken = records_read_ - records_skipped_ - records_stopped();
    bool labels_repeat = false;
    for (size_t k = 0; k < 4; ++k) labels_repeat |= labels_[k].size() < taken;
    if (taken < 3 || !labels_repeat) return;
    for (const FirstRecord& first : first_records_) {
      bool alone = true;
      for (size_t k = 0; k < 4; ++k) alone &= uses_[k][first.ids[k]] == 1;
      if (!alone) continue;
      messages_ << kProgram << "warning: " << first.file << ":" << first.line
                << " looks like a header (";
      for (size_t k = 0; k < 4; ++k) {
        messages_ << (k == 0 ? "" : ", ") << "'" << shown(labels_[k].label(first.ids[k])) << "'";
      }
      messages_ << " appear in no other record); if it names the columns, give --header\n";
    }
  }

  void report() {
    messages_ << kProgram << records_read_ << " records read, " << records_skipped_ << " skipped, "
              << distinct_ << " distinct quadruples\n";
    messages_ << kProgram << labels_[0].size() << " users, " << labels_[1].size() << " tags, "
              << labels_[2].size() << " resources, " << labels_[3].size() << " values";
    if (empty_periods_ > 0) messages_ << " (" << empty_periods_ << " of them periods without a record)";
    messages_ << "\n";
    if (records_stopped() > 0) {
      messages_ << kProgram << records_stopped() << " records dropped for a stop label (";
      const char* separator = "";
      for (size_t k = 0; k < 4; ++k) {
        if (stopped_[k] == 0) continue;
        messages_ << separator << kDimensionKeys[k] << ": " << stopped_[k];
        separator = ", ";
      }
      messages_ << ")\n";
    }
    if (records_skipped_ > 0) {
      messages_ << kProgram << "skipped records start at";
      for (const std::string& where : skipped_where_) messages_ << " " << where;
      if (records_skipped_ > skipped_where_.size()) messages_ << " ...";
      messages_ << "\n";
    }
  }

  // The ids are the provisional ones, which index both uses_ and the label tables, not the codes
  // written to base.txt.
  struct FirstRecord {
    std::string file;
    int64_t line;
    CodedQuadruple ids;
  };

  const PrepareOptions& options_;
  std::ostream& messages_;
  AtomicDirectory output_{prepare_failure};
  std::array<size_t, 4> column_index_{};
  std::array<LabelTable, 4> labels_;
  QuadrupleSet quadruples_;
  uint64_t records_read_ = 0;
  uint64_t records_skipped_ = 0;
  // Records dropped for a stop label, by the first column holding one.
  std::array<uint64_t, 4> stopped_{};
  uint64_t distinct_ = 0;
  std::vector<std::string> skipped_where_;
  std::array<std::string, 4> column_names_;  // from the first header, when there is one
  std::array<std::vector<uint8_t>, 4> uses_;
  std::vector<FirstRecord> first_records_;
  // The span of the instants read, with --time, and the input being read.
  TimeSpan span_;
  size_t source_ = 0;
  uint32_t empty_periods_ = 0;  // coded periods that no record has
  std::string identity_;  // of the set written (see common/set_identity.h)
  std::string base_fingerprint_;  // of the base.txt written
};

}  // namespace

void run_prepare(const PrepareOptions& options, std::ostream& messages) {
  Preparer(options, messages).run();
}

PreparedRecords prepare_records(const PrepareOptions& options) {
  // The constructor needs a stream, but prepare_in_memory() never writes to it.
  std::ostringstream unused;
  return Preparer(options, unused).prepare_in_memory();
}
