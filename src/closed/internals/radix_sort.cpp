#include "closed/internals/radix_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>

namespace quadmine_closed {
namespace {

// A bucket split by the top digit is sorted whole once it fits in the
// caches; the passes over a large array, whose scattered writes miss them,
// are what costs, so the large arrays get one pass each.
constexpr unsigned kTopBits = 11;
constexpr unsigned kLowBits = 8;
constexpr size_t kCachedKeys = size_t{1} << 13;
// Below this many keys a second thread costs more than it saves.
constexpr size_t kKeysPerThread = size_t{1} << 18;

void insertion_sort(uint64_t* keys, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    const uint64_t key = keys[i];
    size_t j = i;
    for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
    keys[j] = key;
  }
}

// Sorts keys[0, n) by their low `bits` bits (the higher ones are equal),
// least significant 8-bit digit first, using scratch[0, n).
void sort_low_digits(uint64_t* keys, uint64_t* scratch, size_t n, unsigned bits) {
  if (n < 32) {
    insertion_sort(keys, n);
    return;
  }
  constexpr size_t kBuckets = size_t{1} << kLowBits;
  const unsigned digits = (bits + kLowBits - 1) / kLowBits;
  std::array<std::array<size_t, kBuckets>, (64 + kLowBits - 1) / kLowBits> count{};
  for (size_t i = 0; i < n; ++i) {
    for (unsigned d = 0; d < digits; ++d) ++count[d][(keys[i] >> (d * kLowBits)) & (kBuckets - 1)];
  }
  uint64_t* from = keys;
  uint64_t* to = scratch;
  for (unsigned d = 0; d < digits; ++d) {
    std::array<size_t, kBuckets>& start = count[d];
    // A digit all keys share is already in order.
    if (std::find(start.begin(), start.end(), n) != start.end()) continue;
    size_t sum = 0;
    for (size_t& s : start) {
      const size_t c = s;
      s = sum;
      sum += c;
    }
    const unsigned shift = d * kLowBits;
    for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::memcpy(keys, from, n * sizeof(uint64_t));
}

// Splits keys[0, n) by the digit just below bit `bits` into buckets
// `start` (kTopBuckets + 1 bounds), in place, through scratch[0, n).
constexpr size_t kTopBuckets = size_t{1} << kTopBits;
using Bounds = std::array<size_t, kTopBuckets + 1>;

unsigned split_top_digit(uint64_t* keys, uint64_t* scratch, size_t n, unsigned bits, Bounds& start) {
  // Buckets of about kCachedKeys / 2 keys when the keys are spread: more
  // would be sorted in cache just as well, each at a fixed cost.
  const auto wanted = static_cast<unsigned>(std::bit_width(n / (kCachedKeys / 2)));
  const unsigned width = std::min({bits, kTopBits, std::max(wanted, 1u)});
  const unsigned shift = bits - width;
  const uint64_t mask = (uint64_t{1} << width) - 1;
  start.fill(0);
  // Keys already in the order of this digit (such as rows re-keyed with
  // the field they were sorted by first) are split where they lie.
  bool in_order = true;
  uint64_t previous = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t d = (keys[i] >> shift) & mask;
    in_order &= d >= previous;
    previous = d;
    ++start[d + 1];
  }
  for (size_t b = 1; b <= kTopBuckets; ++b) start[b] += start[b - 1];
  if (in_order) return shift;
  Bounds next = start;
  for (size_t i = 0; i < n; ++i) scratch[next[(keys[i] >> shift) & mask]++] = keys[i];
  std::memcpy(keys, scratch, n * sizeof(uint64_t));
  return shift;
}

// Sorts keys[0, n) by their low `bits` bits (the higher ones are equal).
void sort_bits(uint64_t* keys, uint64_t* scratch, size_t n, unsigned bits) {
  if (n <= kCachedKeys || bits <= kLowBits) {
    sort_low_digits(keys, scratch, n, bits);
    return;
  }
  Bounds start;
  const unsigned rest = split_top_digit(keys, scratch, n, bits, start);
  for (size_t b = 0; b < kTopBuckets; ++b) {
    const size_t count = start[b + 1] - start[b];
    if (count > 1 && rest > 0) sort_bits(keys + start[b], scratch + start[b], count, rest);
  }
}

}  // namespace

void radix_sort(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch, int threads) {
  const size_t n = keys.size();
  if (n < 2) return;
  uint64_t all = 0;
  for (uint64_t k : keys) all |= k;
  const auto bits = static_cast<unsigned>(std::bit_width(all));
  if (bits == 0) return;
  scratch.resize(n);
  const size_t parts = std::clamp<size_t>(n / kKeysPerThread, 1, static_cast<size_t>(std::max(threads, 1)));
  if (parts == 1 || n <= kCachedKeys || bits <= kLowBits) {
    sort_bits(keys.data(), scratch.data(), n, bits);
    return;
  }
  // The buckets of the top digit are independent: two threads sort about
  // half of the keys each, whole buckets, so the result is one thread's.
  Bounds start;
  const unsigned rest = split_top_digit(keys.data(), scratch.data(), n, bits, start);
  auto sort_buckets = [&](size_t first, size_t last) {
    for (size_t b = first; b < last; ++b) {
      const size_t count = start[b + 1] - start[b];
      if (count > 1 && rest > 0) sort_bits(keys.data() + start[b], scratch.data() + start[b], count, rest);
    }
  };
  const size_t middle = static_cast<size_t>(
      std::lower_bound(start.begin(), start.end(), n / 2) - start.begin());
  const size_t split = std::min(middle, kTopBuckets);
  std::thread helper;
  try {
    helper = std::thread([&] { sort_buckets(split, kTopBuckets); });
  } catch (const std::system_error&) {
    sort_buckets(split, kTopBuckets);
  }
  sort_buckets(0, split);
  if (helper.joinable()) helper.join();
}

}  // namespace quadmine_closed
