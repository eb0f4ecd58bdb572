#include <algorithm>
#include <array>
#include <cstdio>

#include "pipeline/candidate_finder.h"
#include "pipeline/concept_list.h"
#include "pipeline/identifier_marks.h"
#include "pipeline/inverted_index.h"
#include "pipeline/new_concept_list.h"
#include "pipeline/pair_phase_shape.h"
#include "pipeline/phases.h"
#include "pipeline/sets.h"
#include "pipeline/sorted_sets.h"
#include "pipeline/store.h"

namespace {

// Which of i's sets to look partners up by: the one whose shortest
// postings add up to the fewest concepts.
struct Lookup {
  const InvertedIndex* index;
  const IdSet* set;
  std::size_t needed;
};

// Every pair (i, j), i < j, that the phase acts on shares with i at least
// min(threshold, |set of i|) users, tags and third-set identifiers: the
// merge needs all of i's, the combination at least the thresholds. So the
// partners of i are found through inverted indexes and visited in
// ascending order, exactly as a scan of all j would meet them, and every
// other pair, on which the scan does nothing, is never looked at. Removed
// concepts are marked and compacted once at the end.
void run_pair_phase(const PairPhaseShape& shape) {
  std::printf(shape.opening, static_cast<int>(ens_tc.size()));
  const std::size_t n = ens_tc.size();
  std::vector<char> eligible(n), alive(n, 1);
  for (std::size_t id = 0; id < n; ++id) {
    eligible[id] = !below(ens_tc[id].*shape.size_tested, *shape.size_threshold);
  }
  const InvertedIndex by_user(ens_tc, &TriConcept::U, &eligible);
  const InvertedIndex by_tag(ens_tc, &TriConcept::T, &eligible);
  const InvertedIndex by_third(ens_tc, shape.third, &eligible);
  const SortedSets users(ens_tc, &TriConcept::U);
  const SortedSets tags(ens_tc, &TriConcept::T);
  const SortedSets thirds(ens_tc, shape.third);
  // Per concept, the signatures of U, T and the third set side by side, so
  // that most partners that share too little are dismissed at one read.
  std::vector<std::array<uint64_t, 3>> signatures(n);
  for (std::size_t id = 0; id < n; ++id) {
    signatures[id] = {set_signature(ens_tc[id].U), set_signature(ens_tc[id].T),
                      set_signature(ens_tc[id].*shape.third)};
  }
  IdentifierMarks grown(ens_tc, shape.grown);
  CandidateFinder finder(n);
  NewConceptList new_concepts(true);
  std::vector<ConceptId> partners;
  IdSet common_tags, common_users, common_third, union_set;

  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!alive[i] || !eligible[i]) continue;
    TriConcept& a = ens_tc[i];
    const auto id_i = static_cast<ConceptId>(i);
    auto needed = [](int32_t threshold, const IdSet& set) {
      return std::min(static_cast<std::size_t>(threshold), set.size());
    };
    const Lookup lookups[] = {
        {&by_user, &a.U, needed(minsupp_u, a.U)},
        {&by_tag, &a.T, needed(minsupp_t, a.T)},
        {&by_third, &(a.*shape.third), needed(*shape.third_threshold, a.*shape.third)},
    };
    const Lookup* best = nullptr;
    std::size_t best_cost = 0;
    for (const Lookup& lookup : lookups) {
      if (lookup.needed == 0) continue;
      const std::size_t cost = CandidateFinder::cost(*lookup.index, *lookup.set, lookup.needed, id_i);
      if (best == nullptr || cost < best_cost) {
        best = &lookup;
        best_cost = cost;
      }
    }
    if (best != nullptr) {
      finder.collect(*best->index, *best->set, best->needed, id_i, partners);
    } else {
      partners.clear();
      for (std::size_t j = i + 1; j < n; ++j) partners.push_back(static_cast<ConceptId>(j));
    }
    if (partners.empty()) continue;
    grown.assign(a.*shape.grown);
    // A partner shares at least one identifier in each dimension where i
    // needs any (the thresholds are at least 1).
    const std::array<uint64_t, 3> must_meet = {a.U.empty() ? 0 : signatures[i][0],
                                               a.T.empty() ? 0 : signatures[i][1],
                                               (a.*shape.third).empty() ? 0 : signatures[i][2]};

    for (ConceptId j : partners) {
      if (!alive[j] || !eligible[j]) continue;
      const auto& sj = signatures[static_cast<std::size_t>(j)];
      if ((must_meet[0] != 0 && (must_meet[0] & sj[0]) == 0) ||
          (must_meet[1] != 0 && (must_meet[1] & sj[1]) == 0) ||
          (must_meet[2] != 0 && (must_meet[2] & sj[2]) == 0)) {
        continue;
      }
      const TriConcept& b = ens_tc[j];
      // One merge per dimension answers both questions: whether j covers
      // i (the intersection is all of i's set) and whether the pair shares
      // enough for a new concept.
      sorted_intersection(tags[id_i], tags[j], common_tags);
      const bool all_tags = common_tags.size() == tags[id_i].size();
      if (!all_tags && below(common_tags, minsupp_t)) continue;
      sorted_intersection(users[id_i], users[j], common_users);
      const bool all_users = common_users.size() == users[id_i].size();
      if (!all_users && below(common_users, minsupp_u)) continue;
      sorted_intersection(thirds[id_i], thirds[j], common_third);
      const bool all_third = common_third.size() == thirds[id_i].size();
      if (all_users && all_tags && all_third && !grown.contains((b.*shape.grown)[0])) {
        for (int32_t g : b.*shape.grown) {
          if (grown.insert(g)) (a.*shape.grown).push_back(g);
        }
        if (a.T.size() == b.T.size() && a.U.size() == b.U.size() &&
            (!shape.third_size_must_match || (a.*shape.third).size() == (b.*shape.third).size())) {
          alive[j] = 0;
        }
        continue;
      }
      if (below(common_tags, minsupp_t) || below(common_users, minsupp_u) ||
          below(common_third, *shape.third_threshold)) {
        continue;
      }
      union_set = a.*shape.grown;
      const auto from_i = static_cast<std::ptrdiff_t>(union_set.size());
      for (int32_t g : b.*shape.grown) {
        if (!grown.contains(g) && std::find(union_set.begin() + from_i, union_set.end(), g) == union_set.end()) {
          union_set.push_back(g);
        }
      }
      CandidateSets candidate = {&common_users, &common_tags, nullptr, nullptr};
      candidate[shape.grown == &TriConcept::R ? 2 : 3] = &union_set;
      candidate[shape.third == &TriConcept::R ? 2 : 3] = &common_third;
      if (new_concepts.covered(candidate)) continue;
      // Kept: its common sets follow i's order.
      TriConcept c;
      c.*shape.grown = union_set;
      common_in_order(a.U, users[j], c.U);
      common_in_order(a.T, tags[j], c.T);
      common_in_order(a.*shape.third, thirds[j], c.*shape.third);
      new_concepts.add(std::move(c));
    }
  }

  keep_alive(ens_tc, alive);
  for (TriConcept& c : new_concepts.concepts()) ens_tc.push_back(std::move(c));
  shape.pending->clear();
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

void find_rs() { run_pair_phase(resource_phase_shape()); }

void find_ds() { run_pair_phase(fourth_phase_shape()); }
