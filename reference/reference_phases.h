#ifndef QUADMINE_REFERENCE_REFERENCE_PHASES_H_
#define QUADMINE_REFERENCE_REFERENCE_PHASES_H_

// The plain, literal implementation of the extension phases and of the
// result selection: every pair scanned, every set test a linear scan, every
// purge an erase by position. It defines the results; the miner's indexed
// phases must reproduce them byte for byte. Same contracts as the functions
// of the same names in phases.h and selection.h.

#include "pipeline/driver.h"

namespace reference {

void find_ts_v3();
void find_rs();
void find_ds();
void select_results();

// The literal stages, for the reference program and the comparison tests.
Pipeline literal_pipeline();

}  // namespace reference

#endif  // QUADMINE_REFERENCE_REFERENCE_PHASES_H_
