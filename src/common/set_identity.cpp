/*
 * Bytes enter two 64-bit lanes eight at a time, and those short of a word wait in a buffer until
 * more arrive or the piece ends. Ending a piece folds its tail, length and number into the lanes
 * and resets the per-piece counters, while the lanes carry on into the next piece. Reading the
 * identity changes nothing and covers only the pieces already ended.
 */
#include "common/set_identity.h"

#include <algorithm>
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

void SetFingerprint::take_word(const char* bytes) {
  // Two lanes of multiply-rotate over 8-byte words; the tail and the
  // length close the piece, so pieces cannot run into each other.
  const uint64_t word = word_at(bytes);
  // The second lane takes in the new value of the first, so the order of these two lines is part
  // of the fingerprint.
  first_ = std::rotl((first_ ^ word) * kFirstFactor, 29);
  second_ = std::rotl((second_ + word) * kSecondFactor, 31) ^ first_;
}

void SetFingerprint::add(std::string_view bytes) {
  extend(bytes);
  end_piece();
}

void SetFingerprint::extend(std::string_view bytes) {
  piece_length_ += bytes.size();
  size_t at = 0;
  // Bytes left by an earlier call come first: with 5 pending and 10 given, 3 complete a word and
  // the other 7 stay pending.
  if (pending_length_ > 0) {
    at = std::min(bytes.size(), sizeof pending_ - pending_length_);
    std::memcpy(pending_ + pending_length_, bytes.data(), at);
    pending_length_ += at;
    if (pending_length_ < sizeof pending_) return;
    take_word(pending_);
    pending_length_ = 0;
  }
  for (; at + 8 <= bytes.size(); at += 8) take_word(bytes.data() + at);
  pending_length_ = bytes.size() - at;
  std::memcpy(pending_, bytes.data() + at, pending_length_);
}

void SetFingerprint::end_piece() {
  char tail[8] = {};
  std::memcpy(tail, pending_, pending_length_);
  // At most 7 bytes are pending here, so the top byte of the padded word is free for their count.
  // This tells "a" from "a" followed by a zero byte.
  const uint64_t last = word_at(tail) ^ (uint64_t{pending_length_} << 56);
  first_ = mixed(first_ ^ last ^ piece_length_);
  second_ = mixed(second_ + last + (++pieces_ * kFirstFactor));
  piece_length_ = 0;
  pending_length_ = 0;
}

std::string SetFingerprint::identity() const {
  static constexpr char kHex[] = "0123456789abcdef";
  const uint64_t halves[2] = {mixed(first_ ^ std::rotl(second_, 17)), mixed(second_ + first_)};
  std::string text;
  for (const uint64_t half : halves) {
    // Going from the highest four bits down keeps leading zeros, so each half gives exactly 16
    // digits.
    for (int shift = 60; shift >= 0; shift -= 4) text.push_back(kHex[(half >> shift) & 0xF]);
  }
  return text;
}

std::string base_fingerprint(std::string_view base) {
  SetFingerprint fingerprint;
  fingerprint.add(base);
  return fingerprint.identity();
}

bool is_fingerprint_text(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

std::string identity_entry_label(std::string_view identity) {
  std::string label(kEntryPrefix);
  label += identity;
  return label;
}

std::optional<std::string> identity_of_entry_label(std::string_view label) {
  // The exact length, 13 + 32 characters, is tested first, so a label with anything after the
  // digits is refused.
  if (label.size() != kEntryPrefix.size() + 32 || label.substr(0, kEntryPrefix.size()) != kEntryPrefix) {
    return std::nullopt;
  }
  const std::string_view identity = label.substr(kEntryPrefix.size());
  if (!is_fingerprint_text(identity)) return std::nullopt;
  return std::string(identity);
}
