#ifndef QUADMINE_CLOSED_RADIX_SORT_H_
#define QUADMINE_CLOSED_RADIX_SORT_H_

// Sorting the packed rows of a relation: one 64-bit key per row, sorted by
// a few linear passes where a comparison sort of the same keys takes
// several times longer.

#include <cstdint>
#include <vector>

namespace quadmine_closed {

// Sorts `keys` ascending, least significant 11-bit digit first. One pass
// counts every digit; a digit that all keys share costs no pass. `scratch`
// is working space of any content, left with any content; it is resized to
// the keys' size. With `threads` > 1, each pass is shared between up to
// that many threads (std::thread; one that cannot start leaves its share
// to the calling thread); the result does not depend on it. Throws only
// std::bad_alloc.
void radix_sort(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch, int threads = 1);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_RADIX_SORT_H_
