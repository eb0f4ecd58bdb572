#ifndef QUADMINE_LABEL_LABEL_H_
#define QUADMINE_LABEL_LABEL_H_

// The run of quadmine-label: a result file and dictionaries in, the
// concepts with their labels out.

#include <array>
#include <ostream>
#include <string>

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

// Reads the dictionaries (each once) and the result file, and writes the
// listing to `out` only once every concept has been labelled. Throws
// UserError (label/failure.h), with nothing written on `out`, when a file
// cannot be read, a dictionary or the result file is malformed, or a
// dictionary lacks a code of the result; and when `out` fails.
void run_label(const LabelOptions& options, std::ostream& out);

#endif  // QUADMINE_LABEL_LABEL_H_
