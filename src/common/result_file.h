#ifndef QUADMINE_COMMON_RESULT_FILE_H_
#define QUADMINE_COMMON_RESULT_FILE_H_

// The result file that both modes write: one record per concept, replaced
// as a whole only once it is complete.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

// Name of the result file, in the working directory, unless the command line
// names another.
inline constexpr const char* kResultFileName = "quadri_concepts.txt";

using IdList = std::span<const int32_t>;

// Appends the bytes of one record to `out`: "\n", then
// U = {...},  T = {...},  R = {...},  D = {...} with "%d, " after every
// identifier, in the order given.
void append_record(std::string& out, IdList u, IdList t, IdList r, IdList d);

// Refuses, before any work, a destination that is the open `base` itself
// (the same file under any name or link): the base is only ever read.
// Throws UserError "\nERROR : Ecriture du resultat \"<path>\" impossible
// (c'est la base lue)...\n".
void check_result_destination(const std::string& path, std::FILE* base);

// A result being written. The records go to a temporary file in the
// destination's directory, created when the object is made, so that an
// unwritable destination fails before any mining, as does a directory or a
// named pipe that nobody reads; commit() puts the file in the destination's
// place once it is complete and synced, unless standard output has failed
// (see standard_output.h: a run whose messages are lost is a failed run,
// reported with that message). A run prints its closing lines between
// finish() and commit(), so that they too are known to have been written
// before the result replaces the previous one. A symbolic link is followed and its target
// replaced. A destination that is a device or a pipe is written in place.
// Until committed, an object that goes away (or a
// signal, see interruption.h) removes the temporary file, and the previous
// result stays as it was. Every failure throws UserError
// "\nERROR : Ecriture du resultat \"<path>\" impossible (<reason>)...\n",
// or what `failure` makes of the path and the reason when it is given (the
// helper programs write their other outputs with this writer too).
class ResultFile {
 public:
  using Failure = UserError (*)(const std::string& path, const std::string& reason);

  explicit ResultFile(const std::string& path, Failure failure = nullptr);
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Appends one record.
  void add(IdList u, IdList t, IdList r, IdList d);

  // Appends bytes as they are, for a file that is not a result.
  void write(std::string_view bytes);

  // Writes what is buffered and syncs: every failure of the file itself
  // (a full disk, a size limit) is thrown here. Nothing may be added after.
  void finish();
  // Finishes, if not done yet, then replaces the destination; throws the
  // standard output's message if any byte printed so far was lost.
  void commit();

 private:
  void flush_buffer();
  [[noreturn]] void fail(int error);

  std::string path_;       // as the user named it, for messages
  Failure failure_;
  std::string target_;     // the file replaced or written in place
  std::string temporary_;  // empty when written in place
  int fd_ = -1;
  bool finished_ = false;
  bool committed_ = false;
  std::string buffer_;
};

#endif  // QUADMINE_COMMON_RESULT_FILE_H_
