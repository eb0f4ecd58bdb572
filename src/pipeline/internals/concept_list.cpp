/*
 * Compacts a concept list in place, sliding survivors down over the dead and cutting off the tail.
 */
#include "pipeline/internals/concept_list.h"

#include <utility>

void keep_alive(std::vector<TriConcept>& concepts, const std::vector<char>& alive) {
  std::size_t kept = 0;
  for (std::size_t id = 0; id < concepts.size(); ++id) {
    if (!alive[id]) continue;
    if (kept != id) concepts[kept] = std::move(concepts[id]);
    ++kept;
  }
  concepts.resize(kept);
}
