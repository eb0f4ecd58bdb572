#ifndef QUADMINE_PIPELINE_INTERNALS_ID_SET_H_
#define QUADMINE_PIPELINE_INTERNALS_ID_SET_H_

// The identifier set of a concept's dimension: a sequence of int32_t with
// the interface of std::vector that the stages use, in 16 bytes, holding up
// to two identifiers without any allocation. Most concepts of a run at low
// thresholds hold one user, tag, resource and value, so this is what keeps
// millions of them small.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

class IdSet {
 public:
  using value_type = int32_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = int32_t&;
  using const_reference = const int32_t&;
  using pointer = int32_t*;
  using const_pointer = const int32_t*;
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  IdSet() noexcept : inline_{0, 0} {}
  IdSet(std::initializer_list<int32_t> values) : IdSet() { assign(values.begin(), values.end()); }
  template <typename InputIt>
  IdSet(InputIt first, InputIt last) : IdSet() {
    assign(first, last);
  }
  IdSet(const IdSet& other) : IdSet() { assign(other.begin(), other.end()); }
  IdSet(IdSet&& other) noexcept : IdSet() { steal(other); }
  IdSet& operator=(const IdSet& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  IdSet& operator=(IdSet&& other) noexcept {
    if (this != &other) {
      release();
      steal(other);
    }
    return *this;
  }
  IdSet& operator=(std::initializer_list<int32_t> values) {
    assign(values.begin(), values.end());
    return *this;
  }
  ~IdSet() { release(); }

  int32_t* data() noexcept { return on_heap() ? heap_ : inline_; }
  const int32_t* data() const noexcept { return on_heap() ? heap_ : inline_; }
  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  std::reverse_iterator<iterator> rbegin() noexcept { return std::reverse_iterator<iterator>(end()); }
  std::reverse_iterator<iterator> rend() noexcept { return std::reverse_iterator<iterator>(begin()); }
  std::reverse_iterator<const_iterator> rbegin() const noexcept {
    return std::reverse_iterator<const_iterator>(end());
  }
  std::reverse_iterator<const_iterator> rend() const noexcept {
    return std::reverse_iterator<const_iterator>(begin());
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }

  // Element access; `at` must be below size() (not checked).
  int32_t& operator[](std::size_t at) noexcept { return data()[at]; }
  const int32_t& operator[](std::size_t at) const noexcept { return data()[at]; }
  int32_t& front() noexcept { return data()[0]; }
  const int32_t& front() const noexcept { return data()[0]; }
  int32_t& back() noexcept { return data()[size_ - 1]; }
  const int32_t& back() const noexcept { return data()[size_ - 1]; }

  // Throws std::length_error past 2^32 - 1 elements, std::bad_alloc when
  // memory runs out; the set is unchanged then.
  void reserve(std::size_t wanted);
  void push_back(int32_t value) {
    if (size_ == capacity_) grow(static_cast<std::size_t>(size_) + 1);
    data()[size_++] = value;
  }
  void pop_back() noexcept { --size_; }
  void clear() noexcept { size_ = 0; }
  // New elements, if any, are `value`.
  void resize(std::size_t count, int32_t value = 0);

  template <typename InputIt>
  void assign(InputIt first, InputIt last) {
    clear();
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<InputIt>::iterator_category>) {
      reserve(static_cast<std::size_t>(std::distance(first, last)));
    }
    for (; first != last; ++first) push_back(*first);
  }

  // Inserts [first, last) before `position`; returns the position of the
  // first inserted element. The range must not come from this set.
  template <typename InputIt>
  iterator insert(const_iterator position, InputIt first, InputIt last) {
    const auto offset = static_cast<std::size_t>(position - begin());
    const std::size_t old_size = size_;
    for (; first != last; ++first) push_back(*first);
    rotate_tail(offset, old_size);
    return begin() + offset;
  }
  iterator insert(const_iterator position, int32_t value) {
    const auto offset = static_cast<std::size_t>(position - begin());
    const std::size_t old_size = size_;
    push_back(value);
    rotate_tail(offset, old_size);
    return begin() + offset;
  }
  iterator erase(const_iterator first, const_iterator last);
  iterator erase(const_iterator position) { return erase(position, position + 1); }

  void swap(IdSet& other) noexcept {
    IdSet moved(static_cast<IdSet&&>(other));
    other = static_cast<IdSet&&>(*this);
    *this = static_cast<IdSet&&>(moved);
  }

  friend bool operator==(const IdSet& a, const IdSet& b) noexcept;
  friend std::strong_ordering operator<=>(const IdSet& a, const IdSet& b) noexcept;

 private:
  static constexpr uint32_t kInline = 2;

  bool on_heap() const noexcept { return capacity_ > kInline; }
  void grow(std::size_t wanted);
  void release() noexcept;
  void steal(IdSet& other) noexcept;
  // Moves the elements from `old_size` on to `offset`, shifting the others.
  void rotate_tail(std::size_t offset, std::size_t old_size) noexcept;

  union {
    int32_t inline_[kInline];
    int32_t* heap_;
  };
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
};

#endif  // QUADMINE_PIPELINE_INTERNALS_ID_SET_H_
