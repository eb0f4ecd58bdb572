/*
 * Collects quadruples in a growing buffer and hands them back distinct, recoded and sorted.
 * Repeats are dropped now and then while adding and once more at the end, where each quadruple
 * becomes an integer key, so that sorting compares one or two integers.
 */
#include "prepare/quadruple_set.h"

#include <algorithm>
#include <bit>

namespace {

// The miner's order compares resource, value, tag, user.
constexpr size_t kSortOrder[4] = {2, 3, 1, 0};

struct Wide {
  uint64_t high;
  uint64_t low;
  bool operator<(const Wide& o) const { return high != o.high ? high < o.high : low < o.low; }
  bool operator==(const Wide& o) const { return high == o.high && low == o.low; }
};

}  // namespace

void QuadrupleSet::add(const CodedQuadruple& ids) {
  items_.push_back(ids);
  if (items_.size() >= next_compaction_) drop_repeats();
}

void QuadrupleSet::drop_repeats() {
  // Any total order would do here, as sorting only brings equal items together for std::unique.
  std::sort(items_.begin(), items_.end());
  items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  // Leaves room for at least as many additions as items kept, so sorting stays rare. From 1048576
  // items, 800000 survivors raise the limit to 1600000, while 300000 leave it unchanged.
  next_compaction_ = std::max(next_compaction_, items_.size() * 2);
}

LargeVector<CodedQuadruple> QuadrupleSet::take_sorted(
    const std::array<std::vector<uint32_t>, 4>& codes) {
  // Packs each quadruple into one integer key whose numeric order is the
  // miner's order: 64 bits when the four code widths fit, else 128.
  int width[4];
  int total = 0;
  for (size_t k = 0; k < 4; ++k) {
    uint32_t largest = 0;
    for (uint32_t c : codes[k]) largest = std::max(largest, c);
    width[k] = std::max(1, static_cast<int>(std::bit_width(largest)));
    total += width[k];
  }
  LargeVector<CodedQuadruple> result;
  if (total <= 64) {
    LargeVector<uint64_t> keys;
    keys.reserve(items_.size());
    for (const CodedQuadruple& q : items_) {
      uint64_t key = 0;
      // With widths of 4, 2, 2 and 3 bits, resource 9, value 3, tag 2 and user 5 give 9, 39, 158,
      // then 1269. Unpacking runs backwards because the user lies in the lowest bits.
      for (size_t k : kSortOrder) key = (key << width[k]) | codes[k][q[k]];
      keys.push_back(key);
    }
    // Frees the buffer before the result is allocated, lowering peak memory.
    LargeVector<CodedQuadruple>().swap(items_);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    result.reserve(keys.size());
    for (uint64_t key : keys) {
      CodedQuadruple q;
      for (int i = 3; i >= 0; --i) {
        const size_t k = kSortOrder[i];
        q[k] = static_cast<uint32_t>(key & ((uint64_t{1} << width[k]) - 1));
        key >>= width[k];
      }
      result.push_back(q);
    }
  } else {
    LargeVector<Wide> keys;
    keys.reserve(items_.size());
    for (const CodedQuadruple& q : items_) {
      keys.push_back({(uint64_t{codes[2][q[2]]} << 32) | codes[3][q[3]],
                      (uint64_t{codes[1][q[1]]} << 32) | codes[0][q[0]]});
    }
    LargeVector<CodedQuadruple>().swap(items_);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    result.reserve(keys.size());
    for (const Wide& key : keys) {
      result.push_back({static_cast<uint32_t>(key.low), static_cast<uint32_t>(key.low >> 32),
                        static_cast<uint32_t>(key.high >> 32), static_cast<uint32_t>(key.high)});
    }
  }
  next_compaction_ = 1 << 20;
  return result;
}
