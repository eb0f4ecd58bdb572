#ifndef QUADMINE_PREPARE_QUADRUPLE_SET_H_
#define QUADMINE_PREPARE_QUADRUPLE_SET_H_

// The distinct (user, tag, resource, value) quadruples of the records, in
// provisional ids while reading, then in final codes in the miner's order,
// each with the number of records that gave it (its rows). Repeats are
// merged every time the buffer doubles, so memory stays within about twice
// the distinct quadruples (plus one fixed first batch), however many
// records repeat them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "prepare/huge_page_allocator.h"

// One distinct record as (user, tag, resource, value) in unsigned codes;
// the exact mode's Quadruple (closed/closed_miner.h) is a base line's
// signed identifiers.
using CodedQuadruple = std::array<uint32_t, 4>;

class QuadrupleSet {
 public:
  // Records one quadruple of provisional ids, from one record.
  void add(const CodedQuadruple& ids);

  // Returns each distinct quadruple once, with every id i of dimension k
  // replaced by codes[k][i], sorted by resource, then value, then tag, then
  // user, all numerically; (*rows)[i] is then the number of records added
  // as quadruple i. Every id added must be an index of its codes vector.
  // Codes must map distinct ids to distinct codes below 2^32. The set is
  // emptied.
  LargeVector<CodedQuadruple> take_sorted(const std::array<std::vector<uint32_t>, 4>& codes,
                                          LargeVector<uint64_t>* rows);

 private:
  struct Counted {
    CodedQuadruple key;
    uint64_t rows;
  };

  void drop_repeats();

  LargeVector<Counted> items_;
  size_t next_compaction_ = 1 << 20;
};

#endif  // QUADMINE_PREPARE_QUADRUPLE_SET_H_
