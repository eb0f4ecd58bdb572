// libFuzzer target: the exact mode with noise tolerance, contiguous values
// and bounds against the tolerant brute force of the tests, on tiny bases.
//
// Input layout: byte 0 chooses the thresholds (two bits each, plus 1);
// byte 1 the tolerances (two bits each, modulo 3); byte 2 the gap (two
// bits, minus 1: no gap, 0, 1 or 2), a maximum of two users and two values
// (bit 2, when the thresholds allow it) and a minimum area of 4 (bit 3).
// Every further byte is one line of the base, two bits per dimension, each
// mapped to one of three identifiers spread over the 32-bit range, so that
// the brute force (2^(all elements) boxes) stays in the milliseconds. At
// most 40 lines. Checked on every input:
//   - one thread gives exactly the brute force's concepts and absent
//     tuples, once each;
//   - three threads give the same sequence as one;
//   - two shards give, together, the same records once each.
// Any disagreement aborts, so libFuzzer records the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/tolerant_search.h"
#include "exact_fuzzing.h"
#include "tolerant_brute_force.h"

namespace {

constexpr const char* kTarget = "fuzz_tolerant";
constexpr std::size_t kMostLines = 40;
constexpr int32_t kIds[3] = {-2147483648, 7, 2147483647};

std::vector<TolerantRecord> mine(const std::vector<quadmine_closed::Quadruple>& base,
                                 quadmine_closed::MinimumSizes minimum,
                                 const quadmine_closed::ConceptConstraints& constraints, int threads,
                                 int shard_index, int shard_count) {
  const CollectingSink sink = mine_exact(base, minimum, constraints, threads, shard_index, shard_count);
  std::vector<TolerantRecord> out;
  for (std::size_t i = 0; i < sink.records.size(); ++i) out.emplace_back(sink.records[i], sink.absent[i]);
  return out;
}

// The records of the tolerant search in its list form (the tiny bases here
// otherwise take the bitset form).
std::vector<TolerantRecord> mine_listed(const std::vector<quadmine_closed::Quadruple>& base,
                                        quadmine_closed::MinimumSizes minimum,
                                        const quadmine_closed::ConceptConstraints& constraints) {
  quadmine_closed::MiningOptions options;
  options.minimum = minimum;
  options.constraints = constraints;
  CollectingSink sink;
  quadmine_closed::MiningStats stats;
  quadmine_closed::mine_tolerant_concepts(base, options, sink, stats, nullptr, quadmine_closed::TolerantForm::kList);
  std::vector<TolerantRecord> out;
  for (std::size_t i = 0; i < sink.records.size(); ++i) out.emplace_back(sink.records[i], sink.absent[i]);
  return out;
}

std::vector<TolerantRecord> sorted(std::vector<TolerantRecord> records) {
  std::sort(records.begin(), records.end());
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const quadmine_closed::MinimumSizes minimum = thresholds_of(data[0]);
  quadmine_closed::ConceptConstraints c;
  for (std::size_t d = 0; d < 4; ++d) c.noise[d] = ((data[1] >> (2 * d)) & 3) % 3;
  c.gap = (data[2] & 3) - 1;
  if ((data[2] & 4) != 0 && minimum.users <= 2 && minimum.values <= 2) c.max_sizes = {2, 0, 0, 2};
  if ((data[2] & 8) != 0) c.min_area = 4;
  std::vector<quadmine_closed::Quadruple> base;
  for (std::size_t i = 3; i < size && base.size() < kMostLines; ++i) {
    const uint8_t b = data[i];
    base.push_back({kIds[(b & 3) % 3], kIds[((b >> 2) & 3) % 3], kIds[((b >> 4) & 3) % 3], kIds[((b >> 6) & 3) % 3]});
  }

  const std::vector<TolerantRecord> one = mine(base, minimum, c, 1, 1, 1);
  require(sorted(one) == tolerant_brute_force(base, minimum, c), kTarget,
          "one thread differs from the brute force");
  require(mine(base, minimum, c, 3, 1, 1) == one, kTarget, "three threads differ from one");
  require(!c.tolerant() || mine_listed(base, minimum, c) == one, kTarget,
          "the list form differs from the bitset form");
  std::vector<TolerantRecord> shards = mine(base, minimum, c, 1, 1, 2);
  for (TolerantRecord& r : mine(base, minimum, c, 2, 2, 2)) shards.push_back(std::move(r));
  require(sorted(shards) == sorted(one), kTarget, "two shards differ from the whole");
  return 0;
}
