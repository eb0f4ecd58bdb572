#ifndef QUADMINE_CLOSED_INTERNALS_HUGE_PAGES_H_
#define QUADMINE_CLOSED_INTERNALS_HUGE_PAGES_H_

// Large arrays of the exact mode on huge pages: the search looks up
// triples, a-sets and row starts at random in arrays of the relation's
// size, and with pages of 4 KiB nearly every such lookup also misses the
// address translation caches. The set-up's sorts and passes fault far
// fewer pages in.

#include <cstddef>
#include <vector>

namespace quadmine_closed {

// Asks the system to back the whole huge pages inside [data, data + bytes)
// with huge pages (transparent huge pages), best made before the memory is
// first written: pages already there are left as they are until the system
// merges them. Only for ranges of several huge pages; a refusal, or a
// system without the call, leaves the memory as it was (the same bytes,
// only the page size differs). Never fails.
void advise_huge_pages(const void* data, size_t bytes);

// advise_huge_pages over the room `v` has reserved.
template <class T>
void advise_huge_pages(const std::vector<T>& v) {
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_HUGE_PAGES_H_
