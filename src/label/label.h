#ifndef QUADMINE_LABEL_LABEL_H_
#define QUADMINE_LABEL_LABEL_H_

// The run of quadmine-label: a result file and dictionaries in, the
// concepts with their labels out.

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "common/line_reader.h"
#include "label/formats/formats.h"
#include "label/listing.h"

struct LabelOptions {
  // The result file; "-" is standard input.
  std::string result = "quadri_concepts.txt";
  // Directory holding users.dict, tags.dict, resources.dict and values.dict
  // as quadmine-prepare writes them, and maybe its prepare.json; empty for
  // none.
  std::string dictionary_directory;
  // Dictionary files of users, tags, resources (url layout) and values;
  // each, when not empty, replaces the one from dictionary_directory.
  std::array<std::string, 4> dictionaries;
  // The listing's format (label/formats/formats.h), never null.
  const LabelFormat* format = &default_label_format();
  SortKey sort = SortKey::kFile;
  size_t top = 0;  // 0: all
  // For the html format: the minimum sizes of users, tags, resources
  // and values, and the mode ("closed" or "default") the result was mined
  // with, when known (empty mode: unknown).
  std::optional<std::array<int64_t, 4>> thresholds;
  std::string mode;
  // Labels hidden from the listings' lists and the report's charts (the
  // concepts' sizes and areas stay theirs).
  StopLabels stop_labels;
  // List each concept's tuples that the base lacks (with noise); needs the
  // counts.txt of dictionary_directory.
  bool missing = false;
  // Label a result with the dictionaries of dictionary_directory even when
  // it was mined from another base than the set's (see
  // check_result_of_set).
  bool any_set = false;
  // The most bytes of a line of the result file or a dictionary
  // (--max-line-length); a longer one is an error.
  size_t max_line_length = kDefaultMaxLineLength;
};

// Reads the dictionaries (each once, whole; those of dictionary_directory
// as one prepared set, see label/prepared_set.h), then the result file one
// record at a time, and writes the listing to `out`; warnings go to
// `messages`. When the set has counts.txt, each concept gets its rows, and
// a concept that is no box of that base (its records inside it and its
// absent tuples do not make its area) is warned of, once.
//   - In file order (SortKey::kFile) each concept is written as soon as its
//     record is read, and `out` is flushed before each read that may wait,
//     so a listing through a pipe flows; with `top`, reading stops after
//     that many records.
//   - Another order reads every record first (and checks it), keeping for
//     each its sort measure and its offset (or, from an input that cannot be
//     read twice, its codes), only the best `top` of them when `top` is
//     given; then writes the chosen ones.
//   - The HTML report (the html format, see label/report.h) takes the
//     concepts in either order and is written whole after the last one.
// Throws UserError (common/error.h) when a file cannot be read (a
// directory included), a dictionary, prepare.json or the result file is
// malformed, the files of dictionary_directory are not of one set, the
// result was mined from another base than that set's (unless `any_set`;
// refused before its first concept, label/prepared_set.h), a
// dictionary lacks a code of the result, `missing` is asked for without
// counts.txt, or `out` fails. The
// listing then stops before the concept at fault: nothing is written after
// the last whole concept, and nothing at all when the fault comes before the
// first one (always so when sorting).
void run_label(const LabelOptions& options, std::ostream& out, std::ostream& messages);

// run_label with the listing written to std::cout, refused before anything
// is written when standard output is a regular file that the run reads
// (`>> result.txt`, which would read the listing back as it grows). Throws
// as run_label does, and UserError (common/error.h) for that refusal.
void run_label_to_standard_output(const LabelOptions& options, std::ostream& messages);

// run_label with the listing written to the file `path` instead of a
// stream: written beside it as it is made, then put in its place once whole
// (see common/atomic_write.h), so that the file is either the whole listing
// or left as it was. Throws as run_label does, and UserError
// (common/error.h) naming the path when the file cannot be written or is
// one that the run reads (the same file under any name: the result, a
// dictionary, prepare.json, base.txt), before anything is written.
void run_label_to_file(const LabelOptions& options, const std::string& path,
                       std::ostream& messages);

#endif  // QUADMINE_LABEL_LABEL_H_
