#ifndef QUADMINE_QUADMINE_CANDIDATES_H_
#define QUADMINE_QUADMINE_CANDIDATES_H_

// The merge step of a sharded --summary: the concepts of a result file
// (the parts of a sharded run put together) read back as the candidates of
// a summary, so that the summary of the parts is the summary of the whole
// run (see summary.h: ties do not depend on the order of the concepts).

#include <string>

#include "closed/closed_miner.h"
#include "closed/summary.h"

namespace quadmine_closed {

// Reads the concepts of the result file at `path` into *out, each set
// sorted. Returns whether the file ends with the partial mark (a run a
// limit stopped: a part of its concepts). Throws UserError, in English and
// naming the file (and the line), when it cannot be read, is not a result
// file, or holds a concept with an identifier twice in one set or below
// `minimum` (a result of another run).
bool read_candidates(const std::string& path, const MinimumSizes& minimum, StoredConcepts* out);

}  // namespace quadmine_closed

#endif  // QUADMINE_QUADMINE_CANDIDATES_H_
