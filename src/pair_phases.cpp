/*
 * Extends the concepts in ens_tc along resources (find_rs) or the fourth dimension (find_ds), both
 * through run_pair_phase with a different shape. A pair may let the earlier concept absorb the
 * later one's grown set in place, or yield a new concept from the common parts of the other three
 * sets. Absorbed positions wait in the pending list and new concepts in a local list, so ens_tc
 * keeps its length while the inner loop walks it.
 */
#include <cstdio>

#include "phases.h"
#include "set_helpers.h"
#include "sets.h"
#include "store.h"

namespace {

// What distinguishes the resource phase from the fourth-dimension phase: the
// set grown in place, the third set that must be covered, and which sizes
// are tested.
struct PairPhaseShape {
  const char* opening;
  IdSet TriConcept::*grown;
  IdSet TriConcept::*third;
  IdSet TriConcept::*size_tested;
  const int32_t* size_threshold;
  const int32_t* third_threshold;
  // When false, as in find_rs, equal tag and user counts are enough to drop b; find_ds also
  // compares the sizes of the third sets.
  bool third_size_must_match;
  PositionList* pending;
};

bool below(const IdSet& set, int32_t threshold) {
  return set.size() < static_cast<std::size_t>(threshold);
}

void run_pair_phase(const PairPhaseShape& shape) {
  std::printf(shape.opening, static_cast<int>(ens_tc.size()));
  std::vector<TriConcept> new_concepts;
  IdSet common_tags, common_users, common_third;

  // Written as i + 1 < size because size() - 1 would wrap on an empty list.
  for (std::size_t i = 0; i + 1 < ens_tc.size(); ++i) {
    purge_positions(*shape.pending);
    // The purge can shorten the list, so the bound is tested again before ens_tc[i] is used.
    if (i + 1 >= ens_tc.size()) break;
    if (below(ens_tc[i].*shape.size_tested, *shape.size_threshold)) continue;
    for (std::size_t j = i + 1; j < ens_tc.size(); ++j) {
      TriConcept& a = ens_tc[i];
      const TriConcept& b = ens_tc[j];
      if (below(b.*shape.size_tested, *shape.size_threshold)) continue;
      if (inclus_egalStandard(a.U, b.U) && inclus_egalStandard(a.T, b.T) &&
          inclus_egalStandard(a.*shape.third, b.*shape.third) &&
          !containsStandard(a.*shape.grown, (b.*shape.grown)[0])) {
        append_missing(a.*shape.grown, b.*shape.grown);
        if (a.T.size() == b.T.size() && a.U.size() == b.U.size() &&
            (!shape.third_size_must_match || (a.*shape.third).size() == (b.*shape.third).size())) {
          shape.pending->push_back(static_cast<int32_t>(j));
        }
        continue;
      }
      common_tags.clear();
      common_users.clear();
      common_third.clear();
      elements_en_commun(a.T, b.T, common_tags);
      if (below(common_tags, minsupp_t)) continue;
      elements_en_commun(a.U, b.U, common_users);
      if (below(common_users, minsupp_u)) continue;
      elements_en_commun(a.*shape.third, b.*shape.third, common_third);
      if (below(common_third, *shape.third_threshold)) continue;
      TriConcept c;
      // With minimum sizes of 1, tags {1,2} and {2,3} with resources {4} and {5} give tags {2} and
      // resources {4,5}.
      c.*shape.grown = a.*shape.grown;
      append_missing(c.*shape.grown, b.*shape.grown);
      c.U = common_users;
      c.T = common_tags;
      c.*shape.third = common_third;
      // test_inclusionRS only ever sets the flag to true, so it has to start false for each
      // candidate.
      bool found = false;
      test_inclusionRS(c, new_concepts, found);
      if (!found) new_concepts.push_back(c);
    }
  }
  ens_tc.insert(ens_tc.end(), new_concepts.begin(), new_concepts.end());
  // The last outer pass may leave positions pending; appending at the end has not shifted them.
  purge_positions(*shape.pending);
  std::printf("\nNombre de (US,TS,r) = %d\n", static_cast<int>(ens_tc.size()));
}

}  // namespace

void test_inclusionRS(const TriConcept& candidate, const std::vector<TriConcept>& list,
                      bool& found) {
  for (const TriConcept& e : list) {
    if (inclus_egalStandard(candidate.U, e.U) && inclus_egalStandard(candidate.T, e.T) &&
        inclus_egalStandard(candidate.D, e.D) && inclus_egalStandard(candidate.R, e.R)) {
      found = true;
      return;
    }
  }
}

void find_rs() {
  run_pair_phase({"\nExtraction de RS...%d\n", &TriConcept::R, &TriConcept::D, &TriConcept::T,
                  &minsupp_t, &minsupp_d, false, &indices_rs});
}

void find_ds() {
  run_pair_phase({"\nExtraction de DS...%d\n", &TriConcept::D, &TriConcept::R, &TriConcept::R,
                  &minsupp_r, &minsupp_r, true, &indices_ds});
}
