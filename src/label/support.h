#ifndef QUADMINE_LABEL_SUPPORT_H_
#define QUADMINE_LABEL_SUPPORT_H_

// What a concept covers in its base: its rows (the input records, before
// quadmine-prepare merged repeats, whose four labels lie in its sets) and,
// for a concept mined with noise, the tuples of its box that the base lacks.
// Both come from a prepared set's counts.txt (prepare/prepare.h: its first
// line the set's identity, then `U T R D ROWS` per distinct record), never
// from the miner.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class InputFile;

using CodeTuple = std::array<int32_t, 4>;

struct CountedRecord {
  CodeTuple codes;
  uint64_t rows = 0;
};

// The distinct records of counts.txt and its identity. Throws UserError
// (common/error.h) naming the file and line for a line that is not the
// identity first, then four codes and a count from 1, or a record given
// twice; and when reading fails.
struct CountsFile {
  std::optional<std::string> identity;
  std::vector<CountedRecord> records;
};
CountsFile read_counts(InputFile& input);

// The records indexed by each of their four codes and by the whole tuple,
// so that a concept's support is found the cheaper way: by looking up each
// tuple of its box, or by walking the records of the members of one of its
// sets (the set whose members have the fewest).
class SupportIndex {
 public:
  explicit SupportIndex(std::vector<CountedRecord> records);

  // The rows of the records inside the box of `sets` (each set's codes in
  // any order), and how many distinct records that is.
  struct Support {
    uint64_t rows = 0;
    uint64_t records = 0;
  };
  Support support(const std::array<std::vector<int32_t>, 4>& sets) const;

  // The tuples of the box of `sets` that no record has, in ascending order
  // of user, tag, resource, value codes; at most `limit` of them.
  std::vector<CodeTuple> missing(const std::array<std::vector<int32_t>, 4>& sets,
                                 uint64_t limit) const;

 private:
  // The position of `tuple` among records_, or nothing.
  const CountedRecord* find(const CodeTuple& tuple) const;

  std::vector<CountedRecord> records_;  // sorted by codes
  // Open addressing over records_: position + 1, 0 for an empty slot.
  std::vector<uint32_t> slots_;
  // by_code_[k]: the records' positions sorted by code k; starts_[k] the
  // codes of k, each with where its positions begin.
  std::array<std::vector<uint32_t>, 4> by_code_;
  std::array<std::vector<std::pair<int32_t, uint32_t>>, 4> starts_;
};

#endif  // QUADMINE_LABEL_SUPPORT_H_
