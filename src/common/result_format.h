#ifndef QUADMINE_COMMON_RESULT_FORMAT_H_
#define QUADMINE_COMMON_RESULT_FORMAT_H_

// The result format, written by quadmine in both modes and read by
// quadmine-label, the Python package and the tests: a sequence of records,
// each a line end followed by
//   U = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }
// where every id is a decimal integer in the signed 32-bit range, written
// without leading zeros ("%d"), and followed by ", ". A concept mined with
// noise tolerance that misses tuples of its box ends with their number:
//   U = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, 2, },  N = 1
// (a positive integer, "%llu"); no record of an exact box has it. So the
// file begins with an empty line and has no line end after its last record;
// an empty file holds no concept. A run of the exact mode that a limit
// stopped (--max-concepts, --time-limit) ends its file with one more line,
// the partial mark: "# partial result: " and why, e.g.
//   # partial result: stopped by --max-concepts 1000
// after the records found so far (after the first empty line, and the base
// mark below, when there are none). It is always the last line, and no
// other result has it.
// A result of the exact mode on a base read from a file or a pipe names its
// base right after the first empty line, in the base mark: "# base: " and
// the base's fingerprint (common/set_identity.h), 32 lower-case hex digits:
//   # base: 0589c7f78c75183166a7276a73dcc283
// so that quadmine-label can tell the prepared set it came from. The
// results of the parts of a sharded run put together (`cat`) hold one base
// mark each: a result may hold several, before or between records, all
// naming the same base. The default run writes none: its result keeps the
// historical bytes, and so do results written before base marks.
// Anything else is malformed.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_write.h"

// Name of the result file, in the working directory, unless the command line
// names another.
inline constexpr const char* kResultFileName = "quadri_concepts.txt";

// The identifiers of one set of a record, in the order written.
using IdList = std::span<const int32_t>;

// The four id lists of one record, in its order: users, tags, resources,
// fourth values.
struct ResultConcept {
  std::array<std::vector<int32_t>, 4> ids;
  uint64_t absent = 0;  // tuples of the box missing from the base
};

// Appends the bytes of one record to `out`: "\n", then
// U = {...},  T = {...},  R = {...},  D = {...} with "%d, " after every
// identifier, in the order given, then ",  N = <absent>" when absent > 0.
void append_record(std::string& out, IdList u, IdList t, IdList r, IdList d, uint64_t absent = 0);

// What begins the partial mark, the last line of a result that a limit
// stopped.
inline constexpr std::string_view kPartialMark = "# partial result: ";

// Appends the partial mark for `reason` (one line of text) to `out`: "\n",
// kPartialMark, then `reason`.
void append_partial_mark(std::string& out, std::string_view reason);

// Whether `line`, without its line end, is a partial mark.
bool is_partial_mark(std::string_view line);

// What begins the base mark.
inline constexpr std::string_view kBaseMark = "# base: ";

// Appends the base mark of `fingerprint` to `out`: "\n", kBaseMark, then
// `fingerprint`.
void append_base_mark(std::string& out, std::string_view fingerprint);

// Whether `line`, without its line end, begins as a base mark.
bool is_base_mark(std::string_view line);

// The fingerprint of a base mark line (without its line end); nothing when
// what follows kBaseMark is not a fingerprint.
std::optional<std::string> base_of_mark(std::string_view line);

// The fault of a result whose base marks name two bases, `first` then
// `other`: "a base mark names another base (OTHER, not FIRST): results of
// two bases put together".
std::string two_bases_fault(std::string_view first, std::string_view other);

// Parses `line`, one record without its leading line end, into *out.
// Returns nothing when the whole line is one record, otherwise what was
// expected at the first fault and where: "expected '}' at column 7".
std::optional<std::string> parse_record(std::string_view line, ResultConcept* out);

// Where a whole result text is malformed: the 1-based line, and what
// parse_record (or the layout of lines) expected there. Record i, from 1,
// is on line i + 1.
struct ResultFormatFault {
  int64_t line = 0;
  std::string what;
};

// Reads the records of a whole result text, in order, into *out, sets
// *partial (when given) to whether it ends with the partial mark and *base
// (when given) to the fingerprint its base marks name (nothing without
// one). Returns the first fault (a partial mark before the last line, a
// base mark without a fingerprint or naming another base than an earlier
// one), or nothing when the text is a result file.
std::optional<ResultFormatFault> parse_result_text(std::string_view content, std::vector<ResultConcept>* out,
                                                   bool* partial = nullptr, std::optional<std::string>* base = nullptr);

// Refuses, before any work, a destination that is the open `base` itself
// (the same file under any name or link): the base is only ever read.
// Throws UserError "\nERROR : Ecriture du resultat \"<path>\" impossible
// (c'est la base lue)...\n", or with `english` (the exact mode's words)
// "\nERROR: cannot write the result <path>: it is the base being read\n".
void check_result_destination(const std::string& path, std::FILE* base, bool english = false);

// A result being written: an AtomicFile (see atomic_write.h) of records,
// so that an unwritable destination fails before any mining and the
// previous result stays as it was until commit(). commit() refuses, too,
// when standard output has failed (see standard_output.h: a run whose
// messages are lost is a failed run, reported with that message). A run
// prints its closing lines between finish() and commit(), so that they too
// are known to have been written before the result replaces the previous
// one. Every other failure throws UserError
// "\nERROR : Ecriture du resultat \"<path>\" impossible (<reason>)...\n".
class ResultFile {
 public:
  // `english`: the failures say "\nERROR: cannot write the result <path>:
  // <reason>\n" instead (the exact mode's words).
  explicit ResultFile(const std::string& path, bool english = false);

  // Appends the base mark of `fingerprint`, before the first record.
  void mark_base(std::string_view fingerprint);

  // Appends one record.
  void add(IdList u, IdList t, IdList r, IdList d, uint64_t absent = 0);

  // Appends one record as append_record wrote it, `bytes`.
  void add_formatted(std::string_view bytes) { file_.write(bytes); }

  // Appends the partial mark for `reason`, after the last record; add
  // nothing after it.
  void mark_partial(std::string_view reason);

  // Writes what is buffered and syncs (see AtomicFile::finish).
  void finish() { file_.finish(); }

  // Finishes, if not done yet, then replaces the destination; throws the
  // standard output's message if any byte printed so far was lost.
  void commit();

 private:
  AtomicFile file_;
  std::string record_;
};

#endif  // QUADMINE_COMMON_RESULT_FORMAT_H_
