#ifndef QUADMINE_LABEL_RESULT_READER_H_
#define QUADMINE_LABEL_RESULT_READER_H_

// Reading the result file that quadmine writes (in any of its modes): a
// sequence of records, each a line end followed by
//   U = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }
// where every id is a decimal integer in the signed 32-bit range, written
// without leading zeros, and followed by ", ". So the file begins with an
// empty line and has no line end after its last record; an empty file holds
// no concept. Anything else is malformed. Written here rather than shared
// with the miner's sources, which are being reorganised.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The four id lists of one concept, in the order of the record: users,
// tags, resources, fourth values.
struct ResultConcept {
  std::array<std::vector<int32_t>, 4> ids;
};

// Returns the concepts of the whole content of a result file, in file order.
// Throws UserError (label/failure.h) "NAME: malformed result file: line L:
// WHAT" when the content is malformed, naming the 1-based line of the fault
// and what was expected there; record i (from 1) is on line i + 1.
std::vector<ResultConcept> parse_result_file(std::string_view content, const std::string& name);

#endif  // QUADMINE_LABEL_RESULT_READER_H_
