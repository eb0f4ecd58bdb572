// libFuzzer target: the exact mode's core against the brute-force
// enumerator of the tests, on tiny bases.
//
// Input layout: the first byte chooses the thresholds (two bits each, plus
// 1); every further byte is one line of the base, two bits per dimension
// (user, tag, resource, value), each mapped to an identifier spread over
// the 32-bit range, negative ones included. At most 40 lines, so the brute
// force (2^(users + tags + resources) boxes) stays in the milliseconds.
// Checked on every input:
//   - one thread gives exactly the brute force's concepts, once each;
//   - three threads give the same sequence as one, records included;
//   - two shards give, together, the same concepts once each;
//   - both again with every outer set divided as a large one is (subtrees
//     of step 2 handed out, units cut into pieces).
// Any disagreement aborts, so libFuzzer records the input.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "brute_force.h"
#include "closed/closed_miner.h"
#include "exact_fuzzing.h"

namespace {

constexpr const char* kTarget = "fuzz_closed";
constexpr std::size_t kMostLines = 40;
constexpr int32_t kIds[4] = {-2147483648, -1, 7, 2147483647};

std::vector<Record> mine(const std::vector<quadmine_closed::Quadruple>& base,
                         quadmine_closed::MinimumSizes minimum, int threads, int shard_index, int shard_count,
                         bool divided = false) {
  return mine_exact(base, minimum, {}, threads, shard_index, shard_count, divided).records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const quadmine_closed::MinimumSizes minimum = thresholds_of(data[0]);
  std::vector<quadmine_closed::Quadruple> base;
  for (std::size_t i = 1; i < size && base.size() < kMostLines; ++i) {
    const uint8_t b = data[i];
    base.push_back({kIds[b & 3], kIds[(b >> 2) & 3], kIds[(b >> 4) & 3], kIds[(b >> 6) & 3]});
  }

  const std::vector<Record> one = mine(base, minimum, 1, 1, 1);
  require(sorted(one) == brute_force(base, minimum), kTarget, "one thread differs from the brute force");
  require(mine(base, minimum, 3, 1, 1) == one, kTarget, "three threads differ from one");
  for (bool divided : {false, true}) {
    if (divided) require(mine(base, minimum, 3, 1, 1, true) == one, kTarget, "three threads, divided, differ from one");
    std::vector<Record> shards = mine(base, minimum, 1, 1, 2, divided);
    for (Record& r : mine(base, minimum, 2, 2, 2, divided)) shards.push_back(std::move(r));
    require(sorted(shards) == sorted(one), kTarget,
            divided ? "two shards, divided, differ from the whole" : "two shards differ from the whole");
  }
  return 0;
}
