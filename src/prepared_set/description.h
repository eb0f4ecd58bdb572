#ifndef QUADMINE_PREPARED_SET_DESCRIPTION_H_
#define QUADMINE_PREPARED_SET_DESCRIPTION_H_

// prepare.json, the description of a prepared set: written by
// quadmine-prepare, read by quadmine-label and the Python package. A JSON
// object, in this order:
//   "format": 1,
//   "columns": {"users": NAME, "tags": NAME, "resources": NAME, "values": NAME},
//   "time": the time grain ("year", ...) or null,
//   "inputs": [the inputs read, "-" for standard input],
//   "records": the records kept,
//   "stop_labels": {DIMENSION: [labels], ...} (only when some were given),
//   "program": "quadmine-prepare VERSION",
//   "set": the set's identity (common/set_identity.h),
//   "base": the fingerprint of base.txt (common/set_identity.h).
// Readers need "format" and "columns"; "time", "set" and "base" may be
// missing (sets written before them), and other keys are ignored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What readers take from prepare.json.
struct SetDescription {
  std::array<std::string, 4> names;  // of the columns, users to values
  std::optional<std::string> time;   // the time grain, as --time names it
  std::optional<std::string> identity;
  std::optional<std::string> base;  // base.txt's fingerprint
};

// What else quadmine-prepare records of its run.
struct PrepareProvenance {
  std::vector<std::string> inputs;
  uint64_t records = 0;
  // The stop labels of each dimension, sorted; none recorded when all are
  // empty.
  std::array<std::vector<std::string>, 4> stop_labels;
};

// "quadmine-prepare VERSION", the project's version: what
// quadmine-prepare --version prints and prepare.json records.
std::string prepare_program_version();

// The text of prepare.json (two-space indents, a line end last). Labels and
// paths need not be UTF-8: bytes that are not are replaced rather than
// refused, as prepare.json only describes the run.
std::string describe_set(const SetDescription& set, const PrepareProvenance& run);

// Reads a prepare.json; `path` names the file in messages. Throws UserError
// (quadmine-label's, common/error.h) when it is not JSON, is of another
// format, lacks a column name, has a "time" that is neither a string nor
// null, or a "set" or "base" that is not a fingerprint.
SetDescription parse_set_description(const std::string& text, const std::string& path);

#endif  // QUADMINE_PREPARED_SET_DESCRIPTION_H_
