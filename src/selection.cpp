/*
 * Copies into ens_tc2 the concepts of ens_tc that reach all four thresholds and lie strictly
 * inside no other concept. The inclusion test also purges later copies of the concept at hand, so
 * ens_tc can shrink during the walk.
 */
#include "selection.h"

#include "sets.h"
#include "store.h"

// Sets flag only for strict inclusion: all four sets within those of x and at least one size
// different. flag is never reset, so the caller passes it false.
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

// Equality on U, T and R is tested as inclusion plus equal sizes; D is not compared.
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

void select_results() {
  // The size is read again at each pass: with equal concepts at 0 and 2, pass 0 removes 2 and
  // copies only 0.
  for (std::size_t i = 0; i < ens_tc.size(); ++i) {
    if (!reaches_thresholds(ens_tc[i])) continue;
    bool flag = false;
    test_inclusionFINAL(static_cast<int>(i), ens_tc[i], ens_tc, flag);
    if (flag) continue;
    ens_tc2.push_back(ens_tc[i]);
  }
}
