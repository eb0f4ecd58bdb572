#ifndef QUADMINE_PIPELINE_RESULT_OUTPUT_H_
#define QUADMINE_PIPELINE_RESULT_OUTPUT_H_

// Writing the pipeline's concepts to the result file, and the end-of-run
// summary.

#include <string>
#include <vector>

#include "common/result_format.h"
#include "pipeline/triconcept.h"

// The bytes of one result record of `c` (see append_record).
std::string format_record(const TriConcept& c);

// Adds one record per concept of `concepts`, in order, to `result`.
void add_records(ResultFile& result, const std::vector<TriConcept>& concepts);

// Prints the total time line, the three summary lines and the prompt twice.
void print_summary(float total_seconds, int written);

#endif  // QUADMINE_PIPELINE_RESULT_OUTPUT_H_
