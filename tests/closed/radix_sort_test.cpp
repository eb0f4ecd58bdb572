// The radix sort of packed rows against std::sort.

#include "closed/internals/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using quadmine_closed::radix_sort;

TEST(RadixSortTest, SortsAsStdSortDoes) {
  std::mt19937_64 random(11);
  // Tables around the sizes where the sort changes method (a few keys, the
  // cached buckets, the split by the top digit, the share of two threads)
  // and keys of every width, drawn so that many repeat.
  struct Case {
    size_t size;
    unsigned bits;
    uint64_t distinct;  // 0: any key of `bits` bits
  };
  const Case cases[] = {
      {0, 8, 0},          {1, 64, 0},         {2, 1, 0},          {31, 5, 0},       {32, 12, 0},
      {1000, 64, 7},      {8192, 20, 0},      {8193, 33, 100},    {20000, 64, 0},   {20000, 11, 0},
      {100000, 40, 3000}, {300000, 36, 0},    {600000, 49, 50000}, {600000, 64, 0}, {600000, 19, 0},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << c.size << " keys of " << c.bits << " bits, " << threads << " threads");
      const uint64_t mask = c.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << c.bits) - 1;
      std::vector<uint64_t> pool;
      for (uint64_t i = 0; i < c.distinct; ++i) pool.push_back(random() & mask);
      std::vector<uint64_t> keys(c.size);
      for (uint64_t& k : keys) k = c.distinct == 0 ? random() & mask : pool[random() % c.distinct];
      std::vector<uint64_t> expected = keys;
      std::sort(expected.begin(), expected.end());
      std::vector<uint64_t> scratch(3, 42);
      radix_sort(keys, scratch, threads);
      EXPECT_EQ(keys, expected);
    }
  }
}

TEST(RadixSortTest, SkewedAndConstantDigits) {
  // Every key in one bucket of the top digit, keys differing only in their
  // highest or lowest bits, all keys equal, sorted, reversed or sorted by
  // their high bits only.
  std::mt19937_64 random(5);
  std::vector<std::vector<uint64_t>> tables;
  std::vector<uint64_t> keys;
  for (int i = 0; i < 200000; ++i) keys.push_back((uint64_t{0x5A5} << 52) | (random() & 0xFFFF));
  tables.push_back(keys);
  keys.clear();
  for (int i = 0; i < 50000; ++i) keys.push_back((random() % 3) << 62 | 0x123456789);
  tables.push_back(keys);
  tables.emplace_back(70000, ~uint64_t{0});
  keys.clear();
  for (uint64_t i = 0; i < 70000; ++i) keys.push_back(i * 0x9E3779B9);
  tables.push_back(keys);
  std::reverse(keys.begin(), keys.end());
  tables.push_back(keys);
  // High bits ascending, low bits in any order: rows sorted by one field
  // and keyed again with it first.
  keys.clear();
  for (uint64_t i = 0; i < 300000; ++i) keys.push_back((i / 50) << 30 | (random() & 0x3FFFFFFF));
  tables.push_back(keys);
  for (const auto& table : tables) {
    for (int threads : {1, 2}) {
      std::vector<uint64_t> sorted = table;
      std::vector<uint64_t> scratch;
      radix_sort(sorted, scratch, threads);
      std::vector<uint64_t> expected = table;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected) << threads;
    }
  }
}

}  // namespace
