#include <algorithm>
#include <cstdio>
#include <tuple>

#include "pipeline/concept_list.h"
#include "pipeline/identifier_marks.h"
#include "pipeline/new_concept_list.h"
#include "pipeline/sorted_sets.h"
#include "pipeline/phases.h"
#include "pipeline/sets.h"
#include "pipeline/store.h"

namespace {

constexpr ConceptId kNone = -1;

// Concepts of the list that survive the main loop, by (resource, value), in
// ascending order: the second pass only meets concepts of its own key.
class BlockIndex {
 public:
  BlockIndex(const std::vector<TriConcept>& concepts, const std::vector<char>& alive) {
    for (std::size_t id = 0; id < concepts.size(); ++id) {
      if (alive[id]) entries_.push_back({concepts[id].R[0], concepts[id].D[0], static_cast<ConceptId>(id)});
    }
    std::sort(entries_.begin(), entries_.end());
  }

  template <typename Visit>
  void for_each(int32_t resource, int32_t value, Visit visit) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{resource, value, kNone});
    for (; it != entries_.end() && it->resource == resource && it->value == value; ++it) visit(it->id);
  }

 private:
  struct Entry {
    int32_t resource, value;
    ConceptId id;
    bool operator<(const Entry& o) const {
      return std::tie(resource, value, id) < std::tie(o.resource, o.value, o.id);
    }
  };
  std::vector<Entry> entries_;
};

// Appends the tags of `source` that `target` (whose tags `marks` holds)
// lacks, keeping `marks` in step.
void append_missing_tags(IdSet& target, const IdSet& source, IdentifierMarks& marks) {
  for (int32_t tag : source) {
    if (marks.insert(tag)) target.push_back(tag);
  }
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

// The list is walked as a doubly linked list over the concepts' entry
// positions, so that removing the concepts recorded by a step costs O(1)
// each while every scan still meets exactly the neighbours a positional
// scan of the shrinking list would meet.
void find_ts_v3() {
  const std::size_t tail_margin = ijk > 199 ? 50 : 3;
  std::printf("\nExtraction de TS...%d\n", static_cast<int>(ens_tc.size()));
  const std::size_t n = ens_tc.size();
  std::vector<ConceptId> prev(n), next(n);
  for (std::size_t id = 0; id < n; ++id) {
    prev[id] = static_cast<ConceptId>(id) - 1;
    next[id] = id + 1 < n ? static_cast<ConceptId>(id + 1) : kNone;
  }
  std::vector<char> alive(n, 1);
  std::size_t length = n;
  auto unlink = [&](ConceptId id) {
    if (prev[id] != kNone) next[prev[id]] = next[id];
    if (next[id] != kNone) prev[next[id]] = prev[id];
    alive[id] = 0;
    --length;
  };
  std::vector<ConceptId> pending;  // recorded by the current step
  auto purge_pending = [&] {
    for (ConceptId id : pending) unlink(id);
    pending.clear();
  };

  const SortedSets users(ens_tc, &TriConcept::U);
  IdentifierMarks pivot_tags(ens_tc, &TriConcept::T);
  NewConceptList new_concepts(false);
  IdSet common_users;

  ConceptId previous_pivot = kNone;
  for (std::size_t i = 0; i + tail_margin < length; ++i) {
    purge_pending();
    const ConceptId pivot = previous_pivot == kNone ? (n > 0 ? 0 : kNone) : next[previous_pivot];
    if (pivot == kNone) break;
    TriConcept& p = ens_tc[pivot];
    const int32_t resource = p.R[0];
    const int32_t value = p.D[0];
    pivot_tags.assign(p.T);

    for (ConceptId q = prev[pivot]; q != kNone; q = prev[q]) {
      const TriConcept& other = ens_tc[q];
      if (other.R[0] != resource || other.D[0] != value) break;
      if (sorted_includes(users[q], users[pivot])) append_missing_tags(p.T, other.T, pivot_tags);
    }
    for (ConceptId q = next[pivot]; q != kNone; q = next[q]) {
      const TriConcept& other = ens_tc[q];
      if (other.R[0] != resource || other.D[0] != value) break;
      if (sorted_includes(users[q], users[pivot])) {
        append_missing_tags(p.T, other.T, pivot_tags);
        if (p.U.size() == other.U.size()) pending.push_back(q);
      } else if (!sorted_includes(users[pivot], users[q])) {
        common_users.clear();
        common_in_order(p.U, users[q], common_users);
        if (common_users.size() < static_cast<std::size_t>(minsupp_u)) continue;
        TriConcept c;
        c.T = p.T;
        for (int32_t tag : other.T) {
          if (!pivot_tags.contains(tag)) c.T.push_back(tag);
        }
        c.R.push_back(resource);
        c.D.push_back(value);
        c.U = common_users;
        new_concepts.add_unless_covered(std::move(c));
      }
    }
    previous_pivot = pivot;
  }
  purge_pending();

  // Second pass: each new concept takes the tags of the concepts of its
  // block that cover its users; those with exactly its users go.
  const BlockIndex blocks(ens_tc, alive);
  IdentifierMarks new_tags(ens_tc, &TriConcept::T);
  for (TriConcept& fresh : new_concepts.concepts()) {
    for (ConceptId id : pending) alive[id] = 0;
    pending.clear();
    const IdSet fresh_users = sorted_copy(fresh.U);
    new_tags.assign(fresh.T);
    blocks.for_each(fresh.R[0], fresh.D[0], [&](ConceptId id) {
      if (!alive[id] || ens_tc[id].R.size() != 1 || ens_tc[id].D.size() != 1) return;
      if (!sorted_includes(users[id], fresh_users)) return;
      append_missing_tags(fresh.T, ens_tc[id].T, new_tags);
      if (fresh.U.size() == ens_tc[id].U.size()) pending.push_back(id);
    });
  }
  for (ConceptId id : pending) alive[id] = 0;

  keep_alive(ens_tc, alive);
  for (TriConcept& c : new_concepts.concepts()) ens_tc.push_back(std::move(c));
  indices_ts.clear();
}
