#ifndef QUADMINE_LABEL_LISTING_H_
#define QUADMINE_LABEL_LISTING_H_

// Concepts with their labels, ordered and printed in one of three formats.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "label/dictionary.h"
#include "label/result_reader.h"

struct LabelledConcept {
  int64_t id = 0;  // 1-based position in the result file
  // Users, tags, resources, values, in the record's order.
  std::array<std::vector<std::string>, 4> labels;
  std::array<uint64_t, 4> sizes{};
  uint64_t area = 0;  // product of the sizes, saturated at 2^64 - 1
};

enum class SortKey { kFile, kArea, kUsers, kTags, kResources, kValues };
enum class ListingFormat { kText, kTsv, kJsonl };

// Returns the concepts with their labels: an id of dimension k is looked up
// in dictionaries[k], or written as its decimal code when that is null.
// Throws UserError (label/failure.h), naming the code and the dictionary, at
// the first code (in file order) that a given dictionary lacks.
std::vector<LabelledConcept> label_concepts(const std::vector<ResultConcept>& concepts,
                                            const std::array<const Dictionary*, 4>& dictionaries);

// Orders the concepts: kFile by id; kArea and the four sizes descending,
// ties by ascending id. Then keeps the first `top` (all when 0).
void order_concepts(SortKey key, size_t top, std::vector<LabelledConcept>* concepts);

// Renders the concepts in order:
//   - kText: for reading; one block per concept, its id, sizes and area,
//     then one line per dimension with the labels separated by " | ";
//     control bytes in labels are shown as %XX.
//   - kTsv: a header line, then per concept: id, the four label lists,
//     the four sizes, the area. In a list, labels are separated by `|`,
//     and `%`, `|` and control bytes (tab and line ends among them) are
//     written %XX, so no field holds a tab or line end and every list
//     splits back into its labels.
//   - kJsonl: one JSON object per line: "id", "users", "tags",
//     "resources", "values" (arrays of strings), "sizes" (an object of
//     the four counts) and "area". Bytes that are not UTF-8 are replaced
//     by U+FFFD.
std::string render_listing(const std::vector<LabelledConcept>& concepts, ListingFormat format);

#endif  // QUADMINE_LABEL_LISTING_H_
