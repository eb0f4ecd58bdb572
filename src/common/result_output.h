#ifndef QUADMINE_RESULT_OUTPUT_H_
#define QUADMINE_RESULT_OUTPUT_H_

// Writing the result file and the end-of-run summary.

#include <string>
#include <vector>

#include "pipeline/triconcept.h"

// Name of the result file, in the working directory.
inline constexpr const char* kResultFileName = "quadri_concepts.txt";

// The bytes of one result record: "\n", then U = {...},  T = {...},
// R = {...},  D = {...} with "%d, " after every identifier.
std::string format_record(const TriConcept& c);

// Writes one record per concept of `concepts` to `path`, atomically: the
// records go to a temporary file in the same directory, which replaces
// `path` only once it is complete and flushed. A symbolic link is followed
// and its target replaced. A path naming a device or a pipe is written in
// place. On failure nothing replaces `path`, no temporary file is left, and
// a UserError naming the file is thrown.
void write_result_file(const std::string& path, const std::vector<TriConcept>& concepts);

// Prints the total time line, the three summary lines and the prompt twice.
void print_summary(float total_seconds, int written);

// Waits for one key press, without echo or line end, when standard input is
// a terminal; returns at once otherwise (pipe, file, /dev/null, closed), so
// batch runs never hang.
void wait_for_key();

#endif  // QUADMINE_RESULT_OUTPUT_H_
