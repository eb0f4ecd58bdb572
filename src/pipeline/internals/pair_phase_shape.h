#ifndef QUADMINE_PIPELINE_INTERNALS_PAIR_PHASE_SHAPE_H_
#define QUADMINE_PIPELINE_INTERNALS_PAIR_PHASE_SHAPE_H_

// The resource phase and the fourth-dimension phase are one algorithm with
// the roles of R and D exchanged; this is what tells them apart.

#include <cstdint>

#include "pipeline/store.h"
#include "pipeline/triconcept.h"

struct PairPhaseShape {
  const char* opening;          // message printed with the list's length
  const char* step;             // the phase's name in the progress line
  IdSet TriConcept::*grown;     // set grown in place and united in new concepts
  IdSet TriConcept::*third;     // set a partner must cover besides U and T
  IdSet TriConcept::*size_tested;  // set whose size admits a concept to the scan
  const int32_t* size_threshold;
  const int32_t* third_threshold;
  bool third_size_must_match;   // whether an absorbed partner also needs this size
  PositionList* pending;        // the phase's list of positions to purge
};

inline PairPhaseShape resource_phase_shape() {
  return {"\nExtraction de RS...%d\n", "Extraction de RS", &TriConcept::R, &TriConcept::D, &TriConcept::T,
          &minsupp_t, &minsupp_d, false, &indices_rs};
}

inline PairPhaseShape fourth_phase_shape() {
  return {"\nExtraction de DS...%d\n", "Extraction de DS", &TriConcept::D, &TriConcept::R, &TriConcept::R,
          &minsupp_r, &minsupp_r, true, &indices_ds};
}

// True when `set` is smaller than `threshold`.
inline bool below(const IdSet& set, int32_t threshold) {
  return set.size() < static_cast<std::size_t>(threshold);
}

#endif  // QUADMINE_PIPELINE_INTERNALS_PAIR_PHASE_SHAPE_H_
