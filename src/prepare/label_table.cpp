#include "prepare/label_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

// 64-bit FNV-1a, then a full avalanche: FNV alone leaves the low bits of
// labels that differ in one late byte (timestamps, numbered names) close
// together, and linear probing turns that into long clusters.
uint32_t HashLabel(std::string_view text) {
  uint64_t h = 14695981039346656037ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

}  // namespace

LabelTable::LabelTable() : slots_(1024, 0) {}

std::string_view LabelTable::label(uint32_t id) const {
  const uint64_t start = offsets_[id];
  const uint64_t end = id + 1 < offsets_.size() ? offsets_[id + 1] : arena_.size();
  return std::string_view(arena_).substr(start, end - start);
}

uint32_t LabelTable::Intern(std::string_view text) {
  const uint32_t hash = HashLabel(text);
  const size_t mask = slots_.size() - 1;
  size_t slot = hash & mask;
  for (;;) {
    const uint32_t entry = slots_[slot];
    if (entry == 0) break;
    if (hashes_[entry - 1] == hash && label(entry - 1) == text) return entry - 1;
    slot = (slot + 1) & mask;
  }
  if (offsets_.size() >= 0xFFFFFFFEu) throw std::length_error("too many distinct labels");
  const auto id = static_cast<uint32_t>(offsets_.size());
  offsets_.push_back(arena_.size());
  arena_.append(text);
  hashes_.push_back(hash);
  slots_[slot] = id + 1;
  // Kept at most half full, so probes stay short.
  if (offsets_.size() * 2 > slots_.size()) Grow();
  return id;
}

void LabelTable::Grow() {
  std::vector<uint32_t> larger(slots_.size() * 2, 0);
  const size_t mask = larger.size() - 1;
  for (uint32_t id = 0; id < offsets_.size(); ++id) {
    size_t slot = hashes_[id] & mask;
    while (larger[slot] != 0) slot = (slot + 1) & mask;
    larger[slot] = id + 1;
  }
  slots_.swap(larger);
}

std::vector<uint32_t> LabelTable::Finish(std::vector<uint32_t>* ids_in_code_order) const {
  // Sorting on the first eight bytes, held beside the id, settles most
  // comparisons without touching the arena; labels are compared whole only
  // on equal prefixes. Zero padding cannot misorder: a shorter label that
  // ties on the padded prefix is decided by the whole comparison.
  struct Keyed {
    uint64_t prefix;
    uint32_t id;
  };
  std::vector<Keyed> keyed(size());
  for (uint32_t id = 0; id < size(); ++id) {
    const std::string_view text = label(id);
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) {
      prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    keyed[id] = {prefix, id};
  }
  // std::string_view compares as unsigned bytes (char_traits<char>::compare
  // is memcmp), which is the order the codes promise.
  std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return label(a.id) < label(b.id);
  });
  std::vector<uint32_t>& order = *ids_in_code_order;
  order.resize(size());
  std::vector<uint32_t> code_of(size());
  for (uint32_t position = 0; position < keyed.size(); ++position) {
    order[position] = keyed[position].id;
    code_of[keyed[position].id] = position + 1;
  }
  return code_of;
}
