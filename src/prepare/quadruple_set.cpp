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

// Sorts `items` (each with .key and .rows) by key and merges equal keys,
// adding up their rows.
template <typename Items>
void sort_and_merge(Items& items) {
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (kept > 0 && items[kept - 1].key == items[i].key) {
      items[kept - 1].rows += items[i].rows;
    } else {
      items[kept++] = items[i];
    }
  }
  items.resize(kept);
}

// Packs the code quadruple of each of `items` into a Key by `pack`, empties
// `items` (its memory goes back before the sort), sorts and merges the
// keys, and appends each unpacked by `unpack` to `result`, its rows to
// `rows`, in key order. `pack` must keep the order wanted and `unpack`
// must undo it.
template <typename Key, typename Items, typename Pack, typename Unpack>
void sort_packed(Items& items, Pack pack, Unpack unpack, LargeVector<CodedQuadruple>& result,
                 LargeVector<uint64_t>& rows) {
  struct Keyed {
    Key key;
    uint64_t rows;
  };
  LargeVector<Keyed> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back({pack(item.key), item.rows});
  Items().swap(items);
  sort_and_merge(keys);
  result.reserve(keys.size());
  rows.reserve(keys.size());
  for (const Keyed& item : keys) {
    result.push_back(unpack(item.key));
    rows.push_back(item.rows);
  }
}

}  // namespace

void QuadrupleSet::add(const CodedQuadruple& ids) {
  items_.push_back({ids, 1});
  if (items_.size() >= next_compaction_) drop_repeats();
}

void QuadrupleSet::drop_repeats() {
  sort_and_merge(items_);
  next_compaction_ = std::max(next_compaction_, items_.size() * 2);
}

LargeVector<CodedQuadruple> QuadrupleSet::take_sorted(
    const std::array<std::vector<uint32_t>, 4>& codes, LargeVector<uint64_t>* rows) {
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
  rows->clear();
  if (total <= 64) {
    sort_packed<uint64_t>(
        items_,
        [&](const CodedQuadruple& q) {
          uint64_t key = 0;
          for (size_t k : kSortOrder) key = (key << width[k]) | codes[k][q[k]];
          return key;
        },
        [&](uint64_t key) {
          CodedQuadruple q;
          for (int i = 3; i >= 0; --i) {
            const size_t k = kSortOrder[i];
            q[k] = static_cast<uint32_t>(key & ((uint64_t{1} << width[k]) - 1));
            key >>= width[k];
          }
          return q;
        },
        result, *rows);
  } else {
    sort_packed<Wide>(
        items_,
        [&](const CodedQuadruple& q) {
          return Wide{(uint64_t{codes[2][q[2]]} << 32) | codes[3][q[3]],
                      (uint64_t{codes[1][q[1]]} << 32) | codes[0][q[0]]};
        },
        [](const Wide& key) {
          return CodedQuadruple{static_cast<uint32_t>(key.low), static_cast<uint32_t>(key.low >> 32),
                                static_cast<uint32_t>(key.high >> 32), static_cast<uint32_t>(key.high)};
        },
        result, *rows);
  }
  next_compaction_ = 1 << 20;
  return result;
}
