#include "pipeline/selection.h"

#include "pipeline/concept_index.h"
#include "pipeline/sets.h"
#include "pipeline/store.h"

void test_inclusionFINAL(int position, const TriConcept& candidate, std::vector<TriConcept>& list,
                         bool& flag) {
  PositionList equal_positions;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (static_cast<int>(i) == position) continue;
    const TriConcept& x = list[i];
    if (!inclus_egalStandard(candidate.U, x.U) || !inclus_egalStandard(candidate.T, x.T) ||
        !inclus_egalStandard(candidate.R, x.R) || !inclus_egalStandard(candidate.D, x.D)) {
      continue;
    }
    if (candidate.U.size() != x.U.size() || candidate.T.size() != x.T.size() ||
        candidate.R.size() != x.R.size() || candidate.D.size() != x.D.size()) {
      flag = true;
    } else if (static_cast<int>(i) > position) {
      // An equal concept before the candidate cannot exist when sets hold no
      // repeats; removing only later ones keeps the candidate in place
      // whatever the input.
      equal_positions.push_back(static_cast<int32_t>(i));
    }
  }
  nettoyage_de_la_baseStandard(equal_positions);
}

void test_inclusionAVECSIZE(const TriConcept& candidate, const std::vector<TriConcept>& list,
                            bool& flag) {
  for (const TriConcept& x : list) {
    if (inclus_egalStandard(candidate.U, x.U) && inclus_egalStandard(candidate.T, x.T) &&
        inclus_egalStandard(candidate.R, x.R) && candidate.U.size() == x.U.size() &&
        candidate.T.size() == x.T.size() && candidate.R.size() == x.R.size()) {
      flag = true;
      return;
    }
  }
}

bool reaches_thresholds(const TriConcept& c) {
  return c.U.size() >= static_cast<std::size_t>(minsupp_u) &&
         c.T.size() >= static_cast<std::size_t>(minsupp_t) &&
         c.R.size() >= static_cast<std::size_t>(minsupp_r) &&
         c.D.size() >= static_cast<std::size_t>(minsupp_d);
}

// A concept that contains the candidate holds every identifier of it, so
// the concepts to compare are found in the shortest postings list among the
// candidate's identifiers, in ascending order as the full scan meets them.
// Removed copies are marked and compacted once at the end.
void select_results() {
  const std::size_t n = ens_tc.size();
  InvertedIndex indexes[4];
  SortedSets sorted[4];
  for (int dim = 0; dim < 4; ++dim) {
    indexes[dim] = InvertedIndex(ens_tc, kDimensions[dim]);
    sorted[dim] = SortedSets(ens_tc, kDimensions[dim]);
  }
  std::vector<char> alive(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (!alive[i] || !reaches_thresholds(ens_tc[i])) continue;
    const TriConcept& c = ens_tc[i];
    const auto id = static_cast<ConceptId>(i);
    std::span<const ConceptId> shortest;
    bool first = true;
    for (int dim = 0; dim < 4; ++dim) {
      for (int32_t v : c.*kDimensions[dim]) {
        const auto list = indexes[dim].postings(v);
        if (first || list.size() < shortest.size()) shortest = list;
        first = false;
      }
    }
    bool flag = false;
    for (ConceptId x : shortest) {
      if (x == id || !alive[x]) continue;
      bool contained = true;
      bool same_sizes = true;
      for (int dim = 0; dim < 4 && contained; ++dim) {
        contained = sorted_includes(sorted[dim][x], sorted[dim][id]);
        same_sizes = same_sizes && sorted[dim][x].size() == sorted[dim][id].size();
      }
      if (!contained) continue;
      if (!same_sizes) {
        flag = true;
      } else if (x > id) {
        alive[x] = 0;
      }
    }
    if (!flag) ens_tc2.push_back(c);
  }
  keep_alive(ens_tc, alive);
}
