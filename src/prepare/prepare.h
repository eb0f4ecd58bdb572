#ifndef QUADMINE_PREPARE_PREPARE_H_
#define QUADMINE_PREPARE_PREPARE_H_

// The run of quadmine-prepare: raw records in, a sorted integer base and its
// four dictionaries out.

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "prepare/huge_page_allocator.h"
#include "prepare/quadruple_set.h"
#include "prepare/record_reader.h"
#include "prepare/timestamp.h"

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
  // Skip bad records (and count them) instead of stopping at the first.
  bool skip_bad = false;
};

// Reads every input, then writes base.txt, users.dict, tags.dict,
// resources.dict and values.dict into the output directory, each complete
// or not at all, and reports the counts on `messages`. Throws UserError
// (prepare/failure.h), with the output directory neither created nor
// changed, after a bad record (unless skipped), an unknown column, an
// unreadable input or an unwritable output; std::bad_alloc when memory runs
// out.
void run_prepare(const PrepareOptions& options, std::ostream& messages);

// The records of the inputs coded as run_prepare codes them, before
// anything is written.
struct PreparedRecords {
  // labels[k][c - 1] is the label of code c of dimension k (user, tag,
  // resource, value), in ascending byte order.
  std::array<std::vector<std::string>, 4> labels;
  // The distinct quadruples of codes, in base.txt's order.
  LargeVector<Quadruple> quadruples;
  uint64_t records_read = 0;
  uint64_t records_skipped = 0;
};

// Reads every input of `options` and codes it exactly as run_prepare does,
// but writes nothing and reports nothing; the output directory is not used.
// Throws what run_prepare throws for the inputs, the columns and memory.
PreparedRecords prepare_records(const PrepareOptions& options);

#endif  // QUADMINE_PREPARE_PREPARE_H_
