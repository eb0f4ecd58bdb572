#ifndef QUADMINE_PREPARE_HUGE_PAGE_ALLOCATOR_H_
#define QUADMINE_PREPARE_HUGE_PAGE_ALLOCATOR_H_

// An allocator for quadmine-prepare's large buffers (label tables, the
// quadruples, the text of the output files). Filling fresh memory costs a
// page fault per 4 KiB page, and on a large input those faults took a tenth
// of the run. Blocks of 2 MiB or more are therefore aligned to 2 MiB and
// offered to the kernel as transparent huge pages (madvise), which cuts the
// faults by up to 512 where the kernel grants huge pages on request (its
// usual setting) and changes nothing where it does not. Smaller blocks come
// from operator new. Throws std::bad_alloc when memory runs out.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

template <typename T>
class HugePageAllocator {
 public:
  using value_type = T;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: allocators convert implicitly

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block == nullptr) throw std::bad_alloc();
    madvise(block, rounded, MADV_HUGEPAGE);  // advice only: its failure changes nothing
    return static_cast<T*>(block);
  }

  void deallocate(T* block, std::size_t count) {
    if (count * sizeof(T) < kHugePage) {
      ::operator delete(block);
    } else {
      std::free(block);
    }
  }

  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};

template <typename T>
using LargeVector = std::vector<T, HugePageAllocator<T>>;
using LargeString = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

#endif  // QUADMINE_PREPARE_HUGE_PAGE_ALLOCATOR_H_
