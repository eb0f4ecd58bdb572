#ifndef QUADMINE_PIPELINE_INTERNALS_OPTIONAL_LIST_H_
#define QUADMINE_PIPELINE_INTERNALS_OPTIONAL_LIST_H_

// A list that costs one pointer while it is empty: for the auxiliary lists
// of a concept, which no stage fills, carried by millions of concepts.

#include <cstddef>
#include <memory>
#include <vector>

// The subset of std::vector's interface the auxiliary lists need. A plain
// value: copies are deep. Storage is allocated at the first element and
// kept until the list is destroyed or assigned.
template <typename T>
class OptionalList {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  OptionalList() = default;
  OptionalList(const OptionalList& other)
      : items_(other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr) {}
  OptionalList(OptionalList&&) noexcept = default;
  OptionalList& operator=(const OptionalList& other) {
    if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
    return *this;
  }
  OptionalList& operator=(OptionalList&&) noexcept = default;

  bool empty() const { return !items_ || items_->empty(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  iterator begin() { return items_ ? items_->begin() : iterator(); }
  iterator end() { return items_ ? items_->end() : iterator(); }
  const_iterator begin() const { return items_ ? items_->cbegin() : const_iterator(); }
  const_iterator end() const { return items_ ? items_->cend() : const_iterator(); }
  // `at` must be below size() (not checked).
  T& operator[](std::size_t at) { return (*items_)[at]; }
  const T& operator[](std::size_t at) const { return (*items_)[at]; }

  // Throws std::bad_alloc when memory runs out; the list is unchanged then.
  void push_back(const T& value) { storage().push_back(value); }
  void clear() {
    if (items_) items_->clear();
  }

 private:
  std::vector<T>& storage() {
    if (!items_) items_ = std::make_unique<std::vector<T>>();
    return *items_;
  }

  std::unique_ptr<std::vector<T>> items_;
};

#endif  // QUADMINE_PIPELINE_INTERNALS_OPTIONAL_LIST_H_
