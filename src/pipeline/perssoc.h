#ifndef QUADMINE_PIPELINE_PERSSOC_H_
#define QUADMINE_PIPELINE_PERSSOC_H_

#include <cstdint>

// A (person, person, weight) triple. Only the element type of a concept's
// auxiliary list, which stays empty in every run.
class PersSoc {
 public:
  PersSoc();

  int32_t num_a;
  int32_t num_b;
  float real_val;
};

#endif  // QUADMINE_PIPELINE_PERSSOC_H_
