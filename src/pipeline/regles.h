#ifndef QUADMINE_PIPELINE_REGLES_H_
#define QUADMINE_PIPELINE_REGLES_H_

#include <cstdint>
#include <vector>

// An association rule between concept parts. Declared for the rule list of
// the global store, which no stage fills yet.
class regles {
 public:
  // Four empty lists; both scalars start at 0 so that a copy of a fresh rule
  // never reads an indeterminate value.
  regles();

  std::vector<int32_t> first_list;
  std::vector<int32_t> second_list;
  std::vector<int32_t> third_list;
  std::vector<int32_t> fourth_list;
  int32_t first_scalar;
  int32_t second_scalar;
};

#endif  // QUADMINE_PIPELINE_REGLES_H_
