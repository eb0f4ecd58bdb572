#ifndef QUADMINE_CLOSED_INTERNALS_RADIX_SORT_H_
#define QUADMINE_CLOSED_INTERNALS_RADIX_SORT_H_

// Sorting the packed rows of a relation: one 64-bit key per row, sorted by
// a few linear passes where a comparison sort of the same keys takes
// several times longer.

#include <cstdint>
#include <vector>

namespace quadmine_closed {

// Sorts `keys` ascending: one split by the top digit into buckets of about
// the caches' size (keys already in that digit's order stay in place), then
// each bucket by its low digits, a digit that all its keys share costing
// no pass. `scratch` is working space of any content, left with any
// content; it is resized to the keys' size. With `threads` > 1 and enough
// keys, a second thread (std::thread; when it cannot start, the calling
// thread does its share) sorts about half of the buckets; the result does
// not depend on it. Throws only std::bad_alloc.
void radix_sort(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch, int threads = 1);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_RADIX_SORT_H_
