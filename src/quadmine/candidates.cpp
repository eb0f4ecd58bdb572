/*
 * Reads a result file whole, parses it, then checks each concept and hands it to the caller's
 * store, throwing a UserError at the first fault.
 */
#include "quadmine/candidates.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/error.h"
#include "common/result_format.h"

namespace quadmine_closed {

bool read_candidates(const std::string& path, const MinimumSizes& minimum, StoredConcepts* out) {
  // Builds the error without throwing it, so each caller writes the throw itself.
  auto refuse = [&](const std::string& why) {
    return UserError("\nERROR: --candidates " + path + ": " + why + "\n");
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) throw refuse(std::strerror(errno));
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw refuse("cannot be read");
  std::vector<ResultConcept> concepts;
  bool partial = false;
  if (const std::optional<ResultFormatFault> fault = parse_result_text(content, &concepts, &partial)) {
    throw refuse("not a result file: line " + std::to_string(fault->line) + ": " + fault->what);
  }
  // Same order as the four sets in ids, since index k pairs each set with its minimum.
  const int64_t least[4] = {minimum.users, minimum.tags, minimum.resources, minimum.values};
  for (size_t i = 0; i < concepts.size(); ++i) {
    std::array<std::vector<int32_t>, 4>& sets = concepts[i].ids;
    const std::string line = "line " + std::to_string(i + 2) + ": ";
    for (size_t k = 0; k < 4; ++k) {
      // Sorting brings equal identifiers together for adjacent_find: 5, 3, 5 becomes 3, 5, 5.
      std::sort(sets[k].begin(), sets[k].end());
      if (std::adjacent_find(sets[k].begin(), sets[k].end()) != sets[k].end()) {
        throw refuse(line + "an identifier comes twice in one set");
      }
      if (static_cast<int64_t>(sets[k].size()) < least[k]) {
        throw refuse(line + "a concept below the minimum sizes (a result of other minimum sizes?)");
      }
    }
    // Concepts taken before a refused one stay in *out.
    out->take(sets[0], sets[1], sets[2], sets[3], concepts[i].absent);
  }
  return partial;
}

}  // namespace quadmine_closed
