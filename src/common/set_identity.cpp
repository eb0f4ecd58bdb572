#include "common/set_identity.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::string_view kEntryPrefix = "quadmine-set:";
constexpr uint64_t kFirstFactor = 0x9e3779b97f4a7c15u;
constexpr uint64_t kSecondFactor = 0xc2b2ae3d27d4eb4fu;

// The finaliser of splitmix64: every bit of the result depends on every bit
// of `x`.
uint64_t mixed(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Eight bytes as a little-endian number, whatever the machine.
uint64_t word_at(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

void SetFingerprint::add(std::string_view bytes) {
  // Two lanes of multiply-rotate over 8-byte words; the tail and the
  // length close the piece, so pieces cannot run into each other.
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    const uint64_t word = word_at(bytes.data() + at);
    first_ = std::rotl((first_ ^ word) * kFirstFactor, 29);
    second_ = std::rotl((second_ + word) * kSecondFactor, 31) ^ first_;
  }
  char tail[8] = {};
  std::memcpy(tail, bytes.data() + at, bytes.size() - at);
  const uint64_t last = word_at(tail) ^ (uint64_t{bytes.size() - at} << 56);
  first_ = mixed(first_ ^ last ^ bytes.size());
  second_ = mixed(second_ + last + (++pieces_ * kFirstFactor));
}

std::string SetFingerprint::identity() const {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t halves[2] = {mixed(first_ ^ std::rotl(second_, 17)), mixed(second_ + first_)};
  std::string text;
  for (const uint64_t half : halves) {
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kHex[(half >> shift) & 0xF]);
  }
  return text;
}

std::string identity_entry_label(std::string_view identity) {
  std::string label(kEntryPrefix);
  label += identity;
  return label;
}

std::optional<std::string> identity_of_entry_label(std::string_view label) {
  if (label.size() != kEntryPrefix.size() + 32 || label.substr(0, kEntryPrefix.size()) != kEntryPrefix) {
    return std::nullopt;
  }
  const std::string_view identity = label.substr(kEntryPrefix.size());
  for (char c : identity) {
    if (!is_lower_hex(c)) return std::nullopt;
  }
  return std::string(identity);
}
