#ifndef QUADMINE_FUZZ_EXACT_FUZZING_H_
#define QUADMINE_FUZZ_EXACT_FUZZING_H_

// What the exact mode's fuzz targets share: the thresholds read from a
// byte, one run of the miner with tiny record buffers, and the abort that
// makes libFuzzer keep a disagreeing input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "closed/closed_miner.h"
#include "collecting_sink.h"

// Thresholds from one byte: two bits each, plus 1 (users in the lowest).
inline quadmine_closed::MinimumSizes thresholds_of(uint8_t byte) {
  return {(byte & 3) + 1, ((byte >> 2) & 3) + 1, ((byte >> 4) & 3) + 1, ((byte >> 6) & 3) + 1};
}

// The records (and absent tuples) of one run of the exact mode on `base`.
// Tiny buffers, so that the threads' spill path is fuzzed too; with
// `divided`, the thresholds of large outer sets scaled down to tiny bases,
// so that every outer set has its step 2 and units divided as a large one's
// are, and a shard's cut of a unit runs out of pieces at once.
inline CollectingSink mine_exact(const std::vector<quadmine_closed::Quadruple>& base,
                                 quadmine_closed::MinimumSizes minimum,
                                 const quadmine_closed::ConceptConstraints& constraints, int threads,
                                 int shard_index, int shard_count, bool divided = false) {
  quadmine_closed::MiningOptions options;
  options.minimum = minimum;
  options.constraints = constraints;
  options.threads = threads;
  options.shard_index = shard_index;
  options.shard_count = shard_count;
  options.unit_buffer_values = 8;
  if (divided) {
    options.large_outer_triples = 1;
    options.subtree_pairs = 3;
    options.cut_unit_pairs = 2;
    options.cut_pieces_per_shard = 1;
  }
  CollectingSink sink;
  quadmine_closed::mine_closed_concepts(base, options, sink);
  return sink;
}

// Aborts with `target: what` unless `holds`.
inline void require(bool holds, const char* target, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

#endif  // QUADMINE_FUZZ_EXACT_FUZZING_H_
