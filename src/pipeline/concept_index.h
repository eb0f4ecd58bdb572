#ifndef QUADMINE_CONCEPT_INDEX_H_
#define QUADMINE_CONCEPT_INDEX_H_

// All the indexes that let the phases visit only the concepts that can
// matter to a given one, instead of the whole list. Each is its own
// component; this header only gathers them for code that uses several.
// None changes what the phases compute, only how fast.

#include "pipeline/candidate_finder.h"
#include "pipeline/concept_list.h"
#include "pipeline/identifier_marks.h"
#include "pipeline/inverted_index.h"
#include "pipeline/new_concept_list.h"
#include "pipeline/sorted_sets.h"

#endif  // QUADMINE_CONCEPT_INDEX_H_
