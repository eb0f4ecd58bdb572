/*
 * Extends the list ens_tc phase by phase, then selects the results from it into ens_tc2. Each
 * phase compares entries in pairs, grows one set of an entry in place, queues the positions of
 * entries made redundant, and gathers intersections in a separate list appended at the end. Queued
 * positions are erased between outer steps, so the numbering holds still while a step scans.
 */
#include "reference_phases.h"

#include <cstdio>

#include "pipeline/internals/pair_phase_shape.h"
#include "pipeline/phases.h"
#include "pipeline/selection.h"
#include "pipeline/sets.h"
#include "pipeline/store.h"

namespace reference {
namespace {

// Appends to `target`, in the order of `source`, each element of `source`
// that `target` does not hold yet (counting those appended by this call).
void append_missing(IdSet& target, const IdSet& source) {
  for (int32_t e : source) {
    if (!containsStandard(target, e)) target.push_back(e);
  }
}

// Hands a copy of `pending` to the purge of ens_tc, then clears `pending`.
void purge_positions(PositionList& pending) {
  nettoyage_de_la_baseStandard(pending);
  // Kept, these positions would name other entries at the next purge.
  pending.clear();
}


void run_pair_phase(const PairPhaseShape& shape) {
  std::printf(shape.opening, static_cast<int>(ens_tc.size()));
  std::vector<TriConcept> new_concepts;
  IdSet common_tags, common_users, common_third;

  // Adding 1 to i, not subtracting it from size(), keeps an empty list from wrapping the unsigned
  // size.
  for (std::size_t i = 0; i + 1 < ens_tc.size(); ++i) {
    // The previous step queued only positions after its own i, so nothing already processed
    // shifts, but the list can shrink, hence the second bounds test. If step 2 queued position 3,
    // step 3 works on what was entry 4.
    purge_positions(*shape.pending);
    if (i + 1 >= ens_tc.size()) break;
    if (below(ens_tc[i].*shape.size_tested, *shape.size_threshold)) continue;
    for (std::size_t j = i + 1; j < ens_tc.size(); ++j) {
      TriConcept& a = ens_tc[i];
      const TriConcept& b = ens_tc[j];
      if (below(b.*shape.size_tested, *shape.size_threshold)) continue;
      // Only the first element of b's grown set is looked up in a; when a already holds it, the
      // pair goes on to the intersection below.
      if (inclus_egalStandard(a.U, b.U) && inclus_egalStandard(a.T, b.T) &&
          inclus_egalStandard(a.*shape.third, b.*shape.third) &&
          !containsStandard(a.*shape.grown, (b.*shape.grown)[0])) {
        append_missing(a.*shape.grown, b.*shape.grown);
        // Inclusion with equal sizes means equal sets; the third set's size counts only when the
        // shape asks for it.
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
      c.*shape.grown = a.*shape.grown;
      append_missing(c.*shape.grown, b.*shape.grown);
      c.U = common_users;
      c.T = common_tags;
      c.*shape.third = common_third;
      bool found = false;
      test_inclusionRS(c, new_concepts, found);
      if (!found) new_concepts.push_back(c);
    }
  }
  // Appending after the scan keeps the references a and b valid during it, and leaves the
  // positions still pending correct for the last purge.
  ens_tc.insert(ens_tc.end(), new_concepts.begin(), new_concepts.end());
  purge_positions(*shape.pending);
  std::printf("\nNombre de (US,TS,r) = %d\n", static_cast<int>(ens_tc.size()));
}

}  // namespace

void find_ts_v3() {
  const std::size_t tail_margin = ijk > 199 ? 50 : 3;
  std::printf("\nExtraction de TS...%d\n", static_cast<int>(ens_tc.size()));
  IdSet common_users;
  std::vector<TriConcept> new_concepts;

  // With 10 entries and a margin of 3, i runs from 0 to 6; the last three still serve as q.
  for (std::size_t i = 0; i + tail_margin < ens_tc.size(); ++i) {
    purge_positions(indices_ts);
    if (i >= ens_tc.size()) break;
    for (std::size_t j = 1; j <= i; ++j) {
      TriConcept& p = ens_tc[i];
      const TriConcept& q = ens_tc[i - j];
      // Stopping at the first different pair relies on entries with equal R[0] and D[0] being
      // adjacent.
      if (q.R[0] != p.R[0] || q.D[0] != p.D[0]) break;
      if (inclus_egalStandard(p.U, q.U)) append_missing(p.T, q.T);
    }
    for (std::size_t k = 1; i + k < ens_tc.size(); ++k) {
      TriConcept& p = ens_tc[i];
      const TriConcept& q = ens_tc[i + k];
      if (q.R[0] != p.R[0] || q.D[0] != p.D[0]) break;
      if (inclus_egalStandard(p.U, q.U)) {
        append_missing(p.T, q.T);
        if (p.U.size() == q.U.size()) indices_ts.push_back(static_cast<int32_t>(i + k));
      } else if (!inclus_egalStandard(q.U, p.U)) {
        // Reached only when neither user set holds the other. If q.U lies strictly inside p.U
        // nothing is built: q can take p's tags in its own backward scan.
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

  // A new concept takes the tags of each entry with its R and D whose users include its own, and
  // replaces those with exactly its users.
  for (TriConcept& n : new_concepts) {
    purge_positions(indices_ts);
    for (std::size_t e = 0; e < ens_tc.size(); ++e) {
      const TriConcept& existing = ens_tc[e];
      if (n.R != existing.R || n.D != existing.D) continue;
      if (!inclus_egalStandard(n.U, existing.U)) continue;
      append_missing(n.T, existing.T);
      if (n.U.size() == existing.U.size()) indices_ts.push_back(static_cast<int32_t>(e));
    }
  }
  purge_positions(indices_ts);
  ens_tc.insert(ens_tc.end(), new_concepts.begin(), new_concepts.end());
}

void find_rs() { run_pair_phase(resource_phase_shape()); }

void find_ds() { run_pair_phase(fourth_phase_shape()); }

void select_results() {
  for (std::size_t i = 0; i < ens_tc.size(); ++i) {
    if (!reaches_thresholds(ens_tc[i])) continue;
    bool flag = false;
    test_inclusionFINAL(static_cast<int>(i), ens_tc[i], ens_tc, flag);
    if (flag) continue;
    ens_tc2.push_back(ens_tc[i]);
  }
}

// The order must follow Pipeline's fields: the four functions share one signature, so a swap would
// still compile.
Pipeline literal_pipeline() { return {find_ts_v3, find_rs, find_ds, select_results}; }

}  // namespace reference
