#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>
#include <tuple>

#include "run_common/text.h"
#include "pipeline/internals/candidate_finder.h"
#include "pipeline/internals/concept_list.h"
#include "pipeline/internals/identifier_marks.h"
#include "pipeline/internals/inverted_index.h"
#include "pipeline/internals/new_concept_list.h"
#include "pipeline/internals/sorted_sets.h"
#include "pipeline/internals/phase_settings.h"
#include "pipeline/phases.h"
#include "pipeline/sets.h"
#include "pipeline/store.h"

namespace {

constexpr ConceptId kNone = -1;

// The position of concept `id` (never kNone) in the per-concept vectors.
std::size_t at(ConceptId id) { return static_cast<std::size_t>(id); }

// The concepts of the list that survive the main loop and hold exactly one
// resource and one value, by (resource, value, user): the second pass needs
// those of its own key that hold all the users of a new concept, so it
// looks them up by the one of its users that the fewest of them hold.
class KeyedUserIndex {
 public:
  struct Entry {
    int32_t resource, value, user;
    ConceptId id;
    bool operator<(const Entry& o) const {
      return std::tie(resource, value, user, id) < std::tie(o.resource, o.value, o.user, o.id);
    }
  };

  KeyedUserIndex(const std::vector<TriConcept>& concepts, const std::vector<char>& alive) {
    for (std::size_t id = 0; id < concepts.size(); ++id) {
      const TriConcept& c = concepts[id];
      if (!alive[id] || c.R.size() != 1 || c.D.size() != 1) continue;
      for (int32_t u : c.U) entries_.push_back({c.R[0], c.D[0], u, static_cast<ConceptId>(id)});
    }
    sort_entries();
  }

  // The entries of the concepts of key (resource, value) that hold `user`,
  // by ascending id.
  std::span<const Entry> holding(int32_t resource, int32_t value, int32_t user) const {
    const auto from = std::lower_bound(entries_.begin(), entries_.end(),
                                       Entry{resource, value, user, std::numeric_limits<ConceptId>::min()});
    const auto to = std::upper_bound(from, entries_.end(),
                                     Entry{resource, value, user, std::numeric_limits<ConceptId>::max()});
    return {from, to};
  }

 private:
  // A sorted base lists the concepts grouped by (resource, value) in
  // ascending order, and then only each group needs sorting, by user: far
  // cheaper over millions of concepts than one sort of them all. Any other
  // order gets the full sort; the result is the same total order.
  void sort_entries() {
    auto key_less = [](const Entry& a, const Entry& b) {
      return std::tie(a.resource, a.value) < std::tie(b.resource, b.value);
    };
    if (!std::is_sorted(entries_.begin(), entries_.end(), key_less)) {
      std::sort(entries_.begin(), entries_.end());
      return;
    }
    for (auto group = entries_.begin(); group != entries_.end();) {
      const auto end = std::upper_bound(group, entries_.end(), *group, key_less);
      std::sort(group, end);
      group = end;
    }
  }

  std::vector<Entry> entries_;
};

// The first and last ids of each run of neighbouring concepts with the same
// (resource, value) in the list as it is built: the scans of a pivot never
// leave its run, and removals, all inside the pivot's run, never join two.
struct Runs {
  explicit Runs(const std::vector<TriConcept>& concepts) : first(concepts.size()), last(concepts.size()) {
    for (std::size_t id = 0; id < concepts.size(); ++id) {
      const bool same = id > 0 && concepts[id].R[0] == concepts[id - 1].R[0] &&
                        concepts[id].D[0] == concepts[id - 1].D[0];
      first[id] = same ? first[id - 1] : static_cast<ConceptId>(id);
    }
    for (std::size_t id = concepts.size(); id-- > 0;) {
      const bool same = id + 1 < concepts.size() && first[id + 1] == first[id];
      last[id] = same ? last[id + 1] : static_cast<ConceptId>(id);
    }
  }
  std::vector<ConceptId> first, last;
};

// Appends the tags of `source` that `target` (whose tags `marks` holds)
// lacks, keeping `marks` in step.
void append_missing_tags(IdSet& target, const IdSet& source, IdentifierMarks& marks) {
  for (int32_t tag : source) {
    if (marks.insert(tag)) target.push_back(tag);
  }
}

// The list as a doubly linked list over the concepts' entry positions, so
// that removing the concepts recorded by a step costs O(1) each while every
// scan still meets exactly the neighbours a positional scan of the
// shrinking list would meet.
struct ConceptChain {
  explicit ConceptChain(std::size_t n) : prev(n), next(n), alive(n, 1), length(n) {
    for (std::size_t id = 0; id < n; ++id) {
      prev[id] = static_cast<ConceptId>(id) - 1;
      next[id] = id + 1 < n ? static_cast<ConceptId>(id + 1) : kNone;
    }
  }

  // Unlinks the concepts recorded by the current step.
  void purge_pending() {
    for (ConceptId id : pending) unlink(id);
    pending.clear();
  }

  std::vector<ConceptId> prev, next;
  std::vector<char> alive;
  std::size_t length;              // of the list as a positional scan sees it
  std::vector<ConceptId> pending;  // recorded by the current step

 private:
  void unlink(ConceptId id) {
    if (prev[at(id)] != kNone) next[at(prev[at(id)])] = next[at(id)];
    if (next[at(id)] != kNone) prev[at(next[at(id)])] = prev[at(id)];
    alive[at(id)] = 0;
    --length;
  }
};

// The first pass's step for one pivot. A neighbour acts on the pivot only
// when it shares users with it: backwards when it holds all the pivot's
// users, forwards when it shares at least min(minsupp_u, |U|) of them. So
// the neighbours are found through the users' postings, within the run, and
// visited in list order; those that would do nothing are never looked at.
class PivotStep {
 public:
  // Over ens_tc, whose length and order must not change while this lives.
  PivotStep(const SortedSets& users, ConceptChain& chain, NewConceptList& new_concepts)
      : users_(users), chain_(chain), new_concepts_(new_concepts), by_user_(ens_tc, &TriConcept::U),
        runs_(ens_tc), finder_(ens_tc.size()), pivot_tags_(ens_tc, &TriConcept::T) {}

  // The pivot takes over the tags of its run's neighbours that hold all its
  // users; a later one with the same users is recorded for removal, and a
  // later one sharing enough users gives a new concept.
  void run(ConceptId pivot) {
    TriConcept& p = ens_tc[at(pivot)];
    pivot_tags_.assign(p.T);
    take_from_earlier(pivot, p);
    meet_later(pivot, p);
  }

 private:
  // Backwards: those holding all the pivot's users, nearest first.
  void take_from_earlier(ConceptId pivot, TriConcept& p) {
    const ConceptId run_first = runs_.first[at(pivot)];
    neighbours_.clear();
    if (p.U.empty()) {
      for (ConceptId q = run_first; q < pivot; ++q) neighbours_.push_back(q);
    } else {
      finder_.collect(by_user_, p.U, p.U.size(), run_first - 1, neighbours_, pivot - 1);
    }
    for (auto it = neighbours_.rbegin(); it != neighbours_.rend(); ++it) {
      const ConceptId q = *it;
      if (!chain_.alive[at(q)]) continue;
      if (sorted_includes(users_[q], users_[pivot])) append_missing_tags(p.T, ens_tc[at(q)].T, pivot_tags_);
    }
  }

  // Forwards: those sharing enough users, in list order.
  void meet_later(ConceptId pivot, TriConcept& p) {
    const ConceptId run_last = runs_.last[at(pivot)];
    neighbours_.clear();
    if (p.U.empty()) {
      for (ConceptId q = pivot + 1; q <= run_last; ++q) neighbours_.push_back(q);
    } else {
      const std::size_t needed = std::min(static_cast<std::size_t>(minsupp_u), p.U.size());
      finder_.collect(by_user_, p.U, needed, pivot, neighbours_, run_last);
    }
    for (ConceptId q : neighbours_) {
      if (!chain_.alive[at(q)]) continue;
      const TriConcept& other = ens_tc[at(q)];
      if (sorted_includes(users_[q], users_[pivot])) {
        append_missing_tags(p.T, other.T, pivot_tags_);
        if (p.U.size() == other.U.size()) chain_.pending.push_back(q);
      } else if (!sorted_includes(users_[pivot], users_[q])) {
        offer_new_concept(p, other, q);
      }
    }
  }

  // Adds the concept of the users that pivot `p` shares with neighbour `q`
  // (`other`), with the tags of both, unless it has too few users or an
  // earlier new concept covers it.
  void offer_new_concept(const TriConcept& p, const TriConcept& other, ConceptId q) {
    common_users_.clear();
    common_in_order(p.U, users_[q], common_users_);
    if (common_users_.size() < static_cast<std::size_t>(minsupp_u)) return;
    TriConcept c;
    c.T = p.T;
    for (int32_t tag : other.T) {
      if (!pivot_tags_.contains(tag)) c.T.push_back(tag);
    }
    c.R.push_back(p.R[0]);
    c.D.push_back(p.D[0]);
    c.U = common_users_;
    new_concepts_.add_unless_covered(std::move(c));
  }

  const SortedSets& users_;
  ConceptChain& chain_;
  NewConceptList& new_concepts_;
  const InvertedIndex by_user_;
  const Runs runs_;
  CandidateFinder finder_;
  IdentifierMarks pivot_tags_;  // the pivot's tags
  IdSet common_users_;
  std::vector<ConceptId> neighbours_;
};

// Second pass: each new concept takes the tags of the concepts of its key
// (those alive in `alive`) that cover its users; those with exactly its
// users go (their flag in `alive` cleared).
void complete_new_concepts(std::vector<TriConcept>& new_concepts, const SortedSets& users, std::vector<char>& alive) {
  const KeyedUserIndex keyed(ens_tc, alive);
  IdentifierMarks new_tags(ens_tc, &TriConcept::T);
  std::vector<ConceptId> pending;
  for (TriConcept& fresh : new_concepts) {
    for (ConceptId id : pending) alive[at(id)] = 0;
    pending.clear();
    const IdSet fresh_users = sorted_copy(fresh.U);
    new_tags.assign(fresh.T);
    // New concepts share at least minsupp_u >= 1 users, so U is never empty.
    std::span<const KeyedUserIndex::Entry> shortest;
    for (std::size_t k = 0; k < fresh.U.size(); ++k) {
      const auto holding = keyed.holding(fresh.R[0], fresh.D[0], fresh.U[k]);
      if (k == 0 || holding.size() < shortest.size()) shortest = holding;
    }
    for (const KeyedUserIndex::Entry& e : shortest) {
      const ConceptId id = e.id;
      if (!alive[at(id)] || !sorted_includes(users[id], fresh_users)) continue;
      append_missing_tags(fresh.T, ens_tc[at(id)].T, new_tags);
      if (fresh.U.size() == ens_tc[at(id)].U.size()) pending.push_back(id);
    }
  }
  for (ConceptId id : pending) alive[at(id)] = 0;
}

}  // namespace

void test_inclusion(const TriConcept& candidate, const std::vector<TriConcept>& list, bool& found) {
  for (const TriConcept& e : list) {
    if (inclus_egalStandard(candidate.U, e.U) && inclus_egalStandard(candidate.R, e.R) &&
        inclus_egalStandard(candidate.D, e.D)) {
      found = true;
      return;
    }
  }
}

// The list is walked as a chain (ConceptChain), each pivot in list order
// scanning only its run (PivotStep); the new concepts are then completed
// from the concepts that survive (complete_new_concepts).
void find_ts_v3() {
  const std::size_t tail_margin = ijk > 199 ? 50 : 3;
  print_message("\nExtraction de TS...%d\n", static_cast<int>(ens_tc.size()));
  const std::size_t n = ens_tc.size();
  ConceptChain chain(n);
  const SortedSets users(ens_tc, &TriConcept::U);
  NewConceptList new_concepts(false);
  PivotStep step(users, chain, new_concepts);

  Progress& progress = phase_progress();
  progress.start("Extraction de TS", static_cast<int64_t>(n));
  ConceptId previous_pivot = kNone;
  for (std::size_t i = 0; i + tail_margin < chain.length; ++i) {
    progress.update(static_cast<int64_t>(i));
    chain.purge_pending();
    const ConceptId pivot = previous_pivot == kNone ? (n > 0 ? 0 : kNone) : chain.next[at(previous_pivot)];
    if (pivot == kNone) break;
    previous_pivot = pivot;
    step.run(pivot);
  }
  chain.purge_pending();
  complete_new_concepts(new_concepts.concepts(), users, chain.alive);
  progress.finish();

  keep_alive(ens_tc, chain.alive);
  for (TriConcept& c : new_concepts.concepts()) ens_tc.push_back(std::move(c));
  indices_ts.clear();
}
