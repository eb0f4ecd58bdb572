#ifndef QUADMINE_LABEL_LABEL_H_
#define QUADMINE_LABEL_LABEL_H_

// The run of quadmine-label: a result file and dictionaries in, the
// concepts with their labels out.

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "label/listing.h"

struct LabelOptions {
  // The result file; "-" is standard input.
  std::string result = "quadri_concepts.txt";
  // Directory holding users.dict, tags.dict, resources.dict and values.dict
  // as quadmine-prepare writes them; empty for none.
  std::string dictionary_directory;
  // Dictionary files of users, tags, resources (url layout) and values;
  // each, when not empty, replaces the one from dictionary_directory.
  std::array<std::string, 4> dictionaries;
  ListingFormat format = ListingFormat::kText;
  SortKey sort = SortKey::kFile;
  size_t top = 0;  // 0: all
};

// Reads the dictionaries (each once) and the result file, and returns every
// concept labelled, in file order. Throws UserError (label/failure.h) when a
// file cannot be read, a dictionary or the result file is malformed, or a
// dictionary lacks a code of the result.
std::vector<LabelledConcept> read_labelled_concepts(const LabelOptions& options);

// Reads the dictionaries (each once) and the result file, and writes the
// listing to `out` only once every concept has been labelled. Throws
// UserError (label/failure.h), with nothing written on `out`, when a file
// cannot be read, a dictionary or the result file is malformed, or a
// dictionary lacks a code of the result; and when `out` fails.
void run_label(const LabelOptions& options, std::ostream& out);

// Replaces the file `path` by `content` as a whole (written beside it, then
// renamed), or leaves it as it was. Throws UserError (label/failure.h)
// naming the path when it cannot be written.
void write_output_file(const std::string& path, std::string_view content);

#endif  // QUADMINE_LABEL_LABEL_H_
