/*
 * Widens the tag sets of concepts from neighbours that share their first R and D values and cover
 * their users, and builds new concepts where users only overlap. Concepts with equal R and D must
 * stand side by side, since both scans stop at the first difference. New concepts wait in their
 * own list and join ens_tc last.
 */
#include <cstdio>

#include "phases.h"
#include "set_helpers.h"
#include "sets.h"
#include "store.h"

// T is left out: an entry with the same or more users, R and D is enough.
void test_inclusion(const TriConcept& candidate, const std::vector<TriConcept>& list, bool& found) {
  for (const TriConcept& e : list) {
    if (inclus_egalStandard(candidate.U, e.U) && inclus_egalStandard(candidate.R, e.R) &&
        inclus_egalStandard(candidate.D, e.D)) {
      found = true;
      return;
    }
  }
}

void find_ts_v3() {
  const std::size_t tail_margin = ijk > 199 ? 50 : 3;
  std::printf("\nExtraction de TS...%d\n", static_cast<int>(ens_tc.size()));
  IdSet common_users;
  std::vector<TriConcept> new_concepts;

  for (std::size_t i = 0; i + tail_margin < ens_tc.size(); ++i) {
    purge_positions(indices_ts);
    // The purge may have shortened ens_tc since the loop test.
    if (i >= ens_tc.size()) break;
    for (std::size_t j = 1; j <= i; ++j) {
      TriConcept& p = ens_tc[i];
      const TriConcept& q = ens_tc[i - j];
      if (q.R[0] != p.R[0] || q.D[0] != p.D[0]) break;
      if (inclus_egalStandard(p.U, q.U)) append_missing(p.T, q.T);
    }
    for (std::size_t k = 1; i + k < ens_tc.size(); ++k) {
      TriConcept& p = ens_tc[i];
      const TriConcept& q = ens_tc[i + k];
      if (q.R[0] != p.R[0] || q.D[0] != p.D[0]) break;
      if (inclus_egalStandard(p.U, q.U)) {
        append_missing(p.T, q.T);
        // q has the same users and its tags are now in p, so it can go; it lies after i, so p
        // keeps its position.
        if (p.U.size() == q.U.size()) indices_ts.push_back(static_cast<int32_t>(i + k));
      } else if (!inclus_egalStandard(q.U, p.U)) {
        // Users {1,2} and {2,3} overlap without inclusion: with minsupp_u at 1, U becomes {2} and
        // T the union of both.
        TriConcept c;
        common_users.clear();
        elements_en_commun(p.U, q.U, common_users);
        if (common_users.size() < static_cast<std::size_t>(minsupp_u)) continue;
        c.T = p.T;
        append_missing(c.T, q.T);
        c.R.push_back(p.R[0]);
        c.D.push_back(p.D[0]);
        c.U = common_users;
        bool found = false;
        test_inclusion(c, new_concepts, found);
        if (!found) new_concepts.push_back(c);
      }
    }
  }
  purge_positions(indices_ts);

  for (TriConcept& n : new_concepts) {
    purge_positions(indices_ts);
    for (std::size_t e = 0; e < ens_tc.size(); ++e) {
      const TriConcept& existing = ens_tc[e];
      if (n.R != existing.R || n.D != existing.D) continue;
      if (!inclus_egalStandard(n.U, existing.U)) continue;
      append_missing(n.T, existing.T);
      // n takes the place of an existing concept with the same users, having just absorbed its
      // tags.
      if (n.U.size() == existing.U.size()) indices_ts.push_back(static_cast<int32_t>(e));
    }
  }
  purge_positions(indices_ts);
  ens_tc.insert(ens_tc.end(), new_concepts.begin(), new_concepts.end());
}
