#include "prepare/label_table.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"

namespace {

constexpr uint64_t kEmptySlot = 0;

// Eight bytes at a time, each word folded in with a multiply, then a full
// avalanche, so that labels differing only in one late byte (timestamps,
// numbered names) still land far apart under linear probing.
uint32_t hash_label(std::string_view text) {
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  if (i < text.size()) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

// The eight bytes of `text` from `depth` on, zero-padded, as a number whose
// order is their byte order.
uint64_t chunk_at(std::string_view text, size_t depth) {
  uint64_t chunk = 0;
  for (size_t i = 0; i < 8; ++i) {
    const size_t at = depth + i;
    chunk = (chunk << 8) | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
  }
  return chunk;
}

}  // namespace

LabelTable::LabelTable() : slots_(1024, kEmptySlot) {}

std::string_view LabelTable::label(uint32_t id) const {
  const uint64_t start = offsets_[id];
  const uint64_t end = id + 1 < offsets_.size() ? offsets_[id + 1] : arena_.size();
  return std::string_view(arena_.data() + start, end - start);
}

uint32_t LabelTable::intern(std::string_view text) {
  const uint32_t hash = hash_label(text);
  const size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  for (;;) {
    const uint64_t entry = slots_[slot];
    if (entry == kEmptySlot) break;
    // The hash beside the id settles nearly every mismatch without touching
    // the labels.
    if (static_cast<uint32_t>(entry >> 32) == hash) {
      const auto id = static_cast<uint32_t>(entry) - 1;
      if (label(id) == text) return id;
    }
    slot = (slot + 1) & mask;
  }
  if (offsets_.size() >= 0xFFFFFFFEu) throw prepare_failure("too many distinct labels");
  const auto id = static_cast<uint32_t>(offsets_.size());
  offsets_.push_back(arena_.size());
  arena_.append(text);
  slots_[slot] = (uint64_t{hash} << 32) | (id + 1);
  // Kept at most half full, so probes stay short.
  if (offsets_.size() * 2 > slots_.size()) grow();
  return id;
}

void LabelTable::grow() {
  LargeVector<uint64_t> larger(slots_.size() * 2, kEmptySlot);
  const size_t mask = larger.size() - 1;
  for (const uint64_t entry : slots_) {
    if (entry == kEmptySlot) continue;
    size_t slot = (entry >> 32) & mask;
    while (larger[slot] != kEmptySlot) slot = (slot + 1) & mask;
    larger[slot] = entry;
  }
  slots_.swap(larger);
}

std::vector<uint32_t> LabelTable::finish(std::vector<uint32_t>* ids_in_code_order) const {
  // A most-significant-first sort, eight bytes a round: each round sorts a
  // range of labels that agree on their first `depth` bytes by the next
  // eight, held beside the id, so no comparison reads the arena. Beside the
  // chunk goes how many bytes the label has left, capped at 9: among labels
  // with equal zero-padded chunks, one that ends sooner is a prefix of the
  // others and comes first, and only those with more than eight bytes left
  // (9) need another round. Labels are distinct, so every other tie is a
  // single label. (Comparing whole labels instead costs a memcmp through two
  // cache misses per comparison when many labels share a long prefix, as
  // timestamps do.)
  struct Keyed {
    uint64_t chunk;
    uint32_t id;
    uint32_t left;
  };
  const auto key_less = [](const Keyed& a, const Keyed& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.left < b.left;
  };
  const auto fill = [this](Keyed* keyed, size_t depth) {
    const std::string_view text = label(keyed->id);
    keyed->chunk = chunk_at(text, depth);
    keyed->left = static_cast<uint32_t>(std::min<size_t>(text.size() - depth, 9));
  };
  LargeVector<Keyed> keyed(size());
  for (uint32_t id = 0; id < size(); ++id) {
    keyed[id].id = id;
    fill(&keyed[id], 0);
  }
  struct Round {
    size_t begin;
    size_t end;
    size_t depth;
  };
  std::vector<Round> rounds;
  if (!keyed.empty()) rounds.push_back({0, keyed.size(), 0});
  while (!rounds.empty()) {
    const Round round = rounds.back();
    rounds.pop_back();
    std::sort(keyed.begin() + static_cast<ptrdiff_t>(round.begin),
              keyed.begin() + static_cast<ptrdiff_t>(round.end), key_less);
    for (size_t first = round.begin; first < round.end;) {
      size_t last = first + 1;
      while (last < round.end && keyed[last].chunk == keyed[first].chunk &&
             keyed[last].left == keyed[first].left) {
        ++last;
      }
      if (last - first > 1 && keyed[first].left == 9) {
        const size_t depth = round.depth + 8;
        for (size_t i = first; i < last; ++i) fill(&keyed[i], depth);
        rounds.push_back({first, last, depth});
      }
      first = last;
    }
  }
  std::vector<uint32_t>& order = *ids_in_code_order;
  order.resize(size());
  std::vector<uint32_t> code_of(size());
  for (uint32_t position = 0; position < keyed.size(); ++position) {
    order[position] = keyed[position].id;
    code_of[keyed[position].id] = position + 1;
  }
  return code_of;
}
