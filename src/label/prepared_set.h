#ifndef QUADMINE_LABEL_PREPARED_SET_H_
#define QUADMINE_LABEL_PREPARED_SET_H_

// Reading one set that quadmine-prepare wrote: the dictionaries and the
// column names of prepare.json, all from the same run. quadmine-prepare
// replaces its directory as a whole (common/atomic_write.h), so the
// directory is opened once and every file opened inside the directory
// opened; and every file read must carry the set's identity
// (common/set_identity.h), so that files of two runs put together by any
// other means are refused rather than listed as one set.

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "label/dictionary.h"
#include "label/listing.h"
#include "label/support.h"

struct PreparedSet {
  // The dictionaries asked for, read whole.
  std::array<std::optional<Dictionary>, 4> dictionaries;
  // The column names that prepare.json records; nothing without it.
  ColumnNames names;
  // The distinct records of counts.txt with their rows; nothing for a set
  // written before counts.
  std::optional<std::vector<CountedRecord>> counts;
  // The set's identity; nothing for a set written before identities.
  std::optional<std::string> identity;
  // The fingerprint of its base that prepare.json records; nothing for a
  // set written before fingerprints, or without prepare.json.
  std::optional<std::string> base_fingerprint;
  // The time grain of its values ("year", ..., as --time names it); nothing
  // without one, or without prepare.json.
  std::optional<std::string> time;
  // base.txt's status, when it is there.
  std::optional<struct stat> base;
  // Every file of the set read or looked at (base.txt included), its path
  // and status, so that a writer can refuse to replace one of them.
  std::vector<std::pair<std::string, struct stat>> files;
};

// Checks that every file of a set carries the same identity as the first
// (prepare.json's, when the set has one: it comes first): a file without
// an identity differs from one with. `files` pairs each file's path, for
// messages, with its identity. Throws UserError naming the two files that
// differ and both identities, and saying that the directory holds files of
// two runs of quadmine-prepare.
void check_set_identity(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& files);

// Refuses to label a result mined from another base than the set's: when
// the result's base marks name `result_base` (common/result_format.h) and
// the set's prepare.json records another fingerprint of its base.txt,
// throws UserError (common/error.h) naming the result (`result`, as
// messages name it), both fingerprints and `directory`, and saying that
// `force` labels it anyway. A result or a set without a fingerprint (older
// ones, the default run's results) is not refused.
void check_result_of_set(const std::string& result, const std::optional<std::string>& result_base,
                         const std::string& directory, const PreparedSet& set, std::string_view force);

// Reads the set in `directory`: prepare.json and counts.txt when they are
// there, and the dictionaries that `wanted` names (users, tags, resources,
// values). A set
// replaced while it is read (a fault, or prepare.json or counts.txt not
// found, in a directory replaced since it was opened: its files may have
// gone with it) is read again from the start (a few times at most), so the
// result is one set whole, the old one or the new one.
// Throws UserError (common/error.h) when the directory or a file cannot be
// read (a missing dictionary included), a file is malformed, or the files
// are not all of one set (see check_set_identity), or a line of a file is
// longer than `max_line_length` bytes.
PreparedSet read_prepared_set(const std::string& directory, const std::array<bool, 4>& wanted,
                              std::size_t max_line_length = kDefaultMaxLineLength);

#endif  // QUADMINE_LABEL_PREPARED_SET_H_
