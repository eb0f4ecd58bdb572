#ifndef QUADMINE_PREPARE_PREPARE_H_
#define QUADMINE_PREPARE_PREPARE_H_

// The run of quadmine-prepare: raw records in, a sorted integer base and its
// four dictionaries out.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/stop_labels.h"
#include "prepare/huge_page_allocator.h"
#include "prepare/quadruple_set.h"
#include "prepare/record_reader.h"
#include "prepared_set/timestamp.h"

struct PrepareOptions {
  // Files read one after the other as one stream of records; "-" (or no
  // file at all) is standard input.
  std::vector<std::string> inputs;
  std::string output_directory;
  RecordFormat format;
  // Every input file starts with a line naming its columns; names are
  // resolved file by file.
  bool header = false;
  // The user, tag, resource and fourth-value columns: a 1-based number, or
  // a header name when `header` is set.
  std::array<std::string, 4> columns = {"1", "2", "3", "4"};
  // When set, the fourth column is a timestamp put into a bucket of this
  // grain.
  std::optional<TimeGrain> time;
  // What a bare number in the timestamp column is: a year or YYYYMMDD date
  // (kDate), or epoch seconds.
  BareNumber bare_number = BareNumber::kDate;
  // Skip bad records (and count them) instead of stopping at the first.
  bool skip_bad = false;
  // Records holding a stop label in one of their four columns (the fourth
  // compared as its bucket under `time`) are dropped, and counted.
  StopLabels stop_labels;
  // With `time`: the most periods the values may span (every period from
  // the earliest to the latest gets a code); more is refused, naming the
  // earliest and the latest record.
  uint64_t max_periods = kDefaultMostPeriods;
  // How the refusal names the options of the time grain and of the limit
  // (the Python package has its own names for them).
  std::string time_option = "--time";
  std::string max_periods_option = "--max-periods N";
};

// Reads every input, then writes the files of a prepared set
// (prepared_set/set_files.h): base.txt, counts.txt (each distinct
// record's rows, see below), the four dictionaries
// (prepared_set/dictionary_format.h) and prepare.json (the columns used, the
// options and base.txt's fingerprint, prepared_set/description.h) into the
// output directory as one set (see common/atomic_write.h),
// and reports the counts on `messages`, with a warning there when the first
// record of an input without --header looks like a header. Throws UserError
// (common/error.h), with the output directory neither created nor
// changed, after a bad record (unless skipped), an unknown or ambiguous
// column, no valid record at all, timestamps spanning more than
// max_periods periods, an unreadable input, an unwritable output, or an
// output directory holding a subdirectory or a mount point (which could
// not stay in place); std::bad_alloc when memory runs out. Each
// dictionary's first line and prepare.json carry the set's identity
// (common/set_identity.h), and so does counts.txt: its first line is
// "quadmine-set:IDENTITY", then each line of base.txt in its order followed
// by a blank and its rows, the number of records read that gave it
// (`U T R D ROWS`). base.txt keeps its four integers a line, for the miner.
void run_prepare(const PrepareOptions& options, std::ostream& messages);

// The records of the inputs coded as run_prepare codes them, before
// anything is written.
struct PreparedRecords {
  // labels[k][c - 1] is the label of code c of dimension k (user, tag,
  // resource, value), in ascending byte order.
  std::array<std::vector<std::string>, 4> labels;
  // The distinct quadruples of codes, in base.txt's order.
  LargeVector<CodedQuadruple> quadruples;
  // rows[i]: the records that gave quadruples[i].
  LargeVector<uint64_t> rows;
  uint64_t records_read = 0;
  uint64_t records_skipped = 0;
  // Records dropped for a stop label.
  uint64_t records_stopped = 0;
};

// Reads every input of `options` and codes it exactly as run_prepare does,
// but writes nothing and reports nothing; the output directory is not used.
// Throws what run_prepare throws for the inputs, the columns and memory.
PreparedRecords prepare_records(const PrepareOptions& options);

#endif  // QUADMINE_PREPARE_PREPARE_H_
