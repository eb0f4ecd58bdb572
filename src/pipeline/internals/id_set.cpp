/*
 * Manages storage for an identifier set held either in two inline slots or in a heap array whose
 * pointer shares their bytes. A capacity_ above kInline is what marks the heap case, so storage
 * and capacity_ have to change together.
 */
#include "pipeline/internals/id_set.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

void IdSet::grow(std::size_t wanted) {
  // Doubling keeps repeated push_back calls cheap on average: capacity goes 2, 4, 8.
  std::size_t doubled = static_cast<std::size_t>(capacity_) * 2;
  reserve(std::max(wanted, doubled));
}

void IdSet::reserve(std::size_t wanted) {
  if (wanted <= capacity_) return;
  if (wanted > std::numeric_limits<uint32_t>::max()) {
    if (capacity_ == std::numeric_limits<uint32_t>::max()) throw std::length_error("IdSet too long");
    wanted = std::numeric_limits<uint32_t>::max();
  }
  auto* fresh = new int32_t[wanted];
  // The copy must precede release() and the write to heap_, which overlays the inline elements; if
  // new throws, the set is still untouched.
  if (size_ > 0) std::memcpy(fresh, data(), size_ * sizeof(int32_t));
  release();
  heap_ = fresh;
  capacity_ = static_cast<uint32_t>(wanted);
}

void IdSet::resize(std::size_t count, int32_t value) {
  reserve(count);
  for (std::size_t k = size_; k < count; ++k) data()[k] = value;
  size_ = static_cast<uint32_t>(count);
}

IdSet::iterator IdSet::erase(const_iterator first, const_iterator last) {
  const auto from = static_cast<std::size_t>(first - begin());
  const auto to = static_cast<std::size_t>(last - begin());
  std::memmove(data() + from, data() + to, (size_ - to) * sizeof(int32_t));
  size_ -= static_cast<uint32_t>(to - from);
  return begin() + from;
}

void IdSet::release() noexcept {
  if (on_heap()) delete[] heap_;
  capacity_ = kInline;
}

void IdSet::steal(IdSet& other) noexcept {
  if (other.on_heap()) {
    heap_ = other.heap_;
  } else {
    inline_[0] = other.inline_[0];
    inline_[1] = other.inline_[1];
  }
  size_ = other.size_;
  capacity_ = other.capacity_;
  // The source becomes an empty inline set, so its destructor does not free the array now owned
  // here.
  other.size_ = 0;
  other.capacity_ = kInline;
}

void IdSet::rotate_tail(std::size_t offset, std::size_t old_size) noexcept {
  // With [1, 2, 3, 9], offset 1 and old_size 3, the appended 9 moves forward to give [1, 9, 2, 3].
  std::rotate(begin() + offset, begin() + old_size, end());
}

bool operator==(const IdSet& a, const IdSet& b) noexcept {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

// Written out rather than with std::lexicographical_compare_three_way, which
// libc++ before 17 lacks.
std::strong_ordering operator<=>(const IdSet& a, const IdSet& b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return a.size() <=> b.size();
}
