#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/threads.h"
#include "run_common/text.h"
#include "pipeline/internals/candidate_finder.h"
#include "pipeline/internals/concept_list.h"
#include "pipeline/internals/identifier_marks.h"
#include "pipeline/internals/inverted_index.h"
#include "pipeline/internals/new_concept_list.h"
#include "pipeline/internals/pair_phase_shape.h"
#include "pipeline/internals/phase_settings.h"
#include "pipeline/phases.h"
#include "pipeline/sets.h"
#include "pipeline/internals/sorted_sets.h"
#include "pipeline/store.h"

namespace {

// Which of i's sets to look partners up by: the one whose shortest
// postings add up to the fewest concepts.
struct Lookup {
  const InvertedIndex* index;
  const IdSet* set;
  std::size_t needed;
};

// Reads and writes of the removal flags, which the finding threads read
// while the deciding thread writes them. (The compilers' atomic built-ins
// stand for std::atomic_ref, which libc++ before 19 lacks.)
bool is_alive(const std::vector<char>& alive, std::size_t id) {
  return __atomic_load_n(&alive[id], __ATOMIC_RELAXED) != 0;
}

void remove(std::vector<char>& alive, std::size_t id) {
  __atomic_store_n(&alive[id], char{0}, __ATOMIC_RELAXED);
}

// What the pair (i, j) can do, found ahead of the decisions: whether j
// covers i in U, T and the third set, and whether they share enough for a
// new concept, with the sorted common sets (tags, users, third) that the
// cover check of that concept needs.
//
// Within one pivot's events, the pairs that would offer the same candidate
// for as long as i does not grow form a class: same common sets and the same
// grown identifiers outside i's own. `first_alike` is the first event of
// the class (the event itself when it is the first). Once one member's
// candidate has been tested with i grown to a given point, the others offer
// an equal one, which the kept concept that covered or became it covers.
struct PartnerEvent {
  ConceptId j;
  bool covers;
  bool shares_enough;
  uint32_t commons_begin;  // into the batch part's commons
  uint32_t tags_size, users_size, third_size;
  uint32_t first_alike;    // into the batch part's events
};

// A pivot's candidate classes so far, open addressing, linear probing; a
// slot is free unless its stamp is the current pivot's.
struct AlikeTable {
  struct Slot {
    uint64_t hash;
    uint32_t event;
    uint32_t stamp;
  };
  std::vector<Slot> slots;
  uint32_t stamp = 0;
  std::vector<uint32_t> outside_begin;  // by slot: the class's grown identifiers outside i's
  std::vector<uint32_t> outside_size;
  std::vector<int32_t> outside;

  // Empties the table, with room for `events` classes at most half full.
  void start(std::size_t events) {
    std::size_t size = 16;
    while (size < 2 * events) size *= 2;
    if (slots.size() < size || ++stamp == 0) {
      slots.assign(std::max(size, slots.size()), Slot{0, 0, 0});
      outside_begin.assign(slots.size(), 0);
      outside_size.assign(slots.size(), 0);
      stamp = 1;
    }
    outside.clear();
  }
};

// The events of a run of consecutive pivots, each pivot's events in
// ascending partner order.
struct BatchPart {
  std::vector<PartnerEvent> events;
  std::vector<int32_t> commons;
  std::vector<std::size_t> pivot_ends;  // events of pivot k end at pivot_ends[k]
  AlikeTable alike;
  IdSet pivot_grown;  // sorted
  IdSet partner_grown, grown_outside;
  IdSet common, common_users;  // the merges of one pair
};

// Everything a phase call reads and never changes: which concepts the scan
// admits, and the indexes, sorted sets and signatures of U, T and the third
// set.
class PairScanIndex {
 public:
  PairScanIndex(const PairPhaseShape& shape, const std::vector<TriConcept>& concepts)
      : shape_(shape), concepts_(concepts), eligible_(concepts.size()) {
    for (std::size_t id = 0; id < concepts.size(); ++id) {
      eligible_[id] = !below(concepts[id].*shape.size_tested, *shape.size_threshold);
    }
    by_user_ = InvertedIndex(concepts, &TriConcept::U, &eligible_);
    by_tag_ = InvertedIndex(concepts, &TriConcept::T, &eligible_);
    by_third_ = InvertedIndex(concepts, shape.third, &eligible_);
    users_ = SortedSets(concepts, &TriConcept::U);
    tags_ = SortedSets(concepts, &TriConcept::T);
    thirds_ = SortedSets(concepts, shape.third);
    // Side by side, so that most partners that share too little are
    // dismissed at one read.
    signatures_.resize(concepts.size());
    for (std::size_t id = 0; id < concepts.size(); ++id) {
      signatures_[id] = {set_signature(concepts[id].U), set_signature(concepts[id].T),
                         set_signature(concepts[id].*shape.third)};
    }
  }

  bool eligible(std::size_t id) const { return eligible_[id] != 0; }
  const SortedSets& users() const { return users_; }
  const SortedSets& tags() const { return tags_; }
  const SortedSets& thirds() const { return thirds_; }

  // Appends to `out` the events of pivot `i` (nothing unless i is
  // eligible). Reads only what never changes during the phase: U, T and the
  // third set of every concept.
  // `alive` is read as the deciding thread writes it: a concept seen
  // removed is skipped, which changes nothing since removal is final and
  // the decisions skip removed concepts anyway.
  void find_events(std::size_t i, const std::vector<char>& alive, CandidateFinder& finder,
                   std::vector<ConceptId>& partners, BatchPart& out) const;

 private:
  // The index through which i's partners cost least to collect, or nothing
  // when i needs no identifier in any dimension.
  std::optional<Lookup> cheapest_lookup(std::size_t i) const;

  // Sets `partners` to i's partners that may act, in ascending order: alive,
  // eligible, after i, sharing an identifier (by signature) in each
  // dimension where i has any.
  void collect_partners(std::size_t i, const std::vector<char>& alive, CandidateFinder& finder,
                        std::vector<ConceptId>& partners) const;

  // Appends the event of the pair (i, j) to `out` when j covers i or the
  // pair shares enough for a new concept; leaves `out` as it was otherwise.
  void add_event(ConceptId i, ConceptId j, BatchPart& out) const;

  // Puts the last event of `out`, a pair (i, j) where j does not cover i,
  // in the class of the pivot's earlier events alike, or opens a class.
  void join_alike(ConceptId j, BatchPart& out) const;

  const PairPhaseShape& shape_;
  const std::vector<TriConcept>& concepts_;
  std::vector<char> eligible_;
  InvertedIndex by_user_, by_tag_, by_third_;
  SortedSets users_, tags_, thirds_;
  std::vector<std::array<uint64_t, 3>> signatures_;
};

std::optional<Lookup> PairScanIndex::cheapest_lookup(std::size_t i) const {
  const TriConcept& a = concepts_[i];
  const auto id_i = static_cast<ConceptId>(i);
  auto needed = [](int32_t threshold, const IdSet& set) {
    return std::min(static_cast<std::size_t>(threshold), set.size());
  };
  const Lookup lookups[] = {
      {&by_user_, &a.U, needed(minsupp_u, a.U)},
      {&by_tag_, &a.T, needed(minsupp_t, a.T)},
      {&by_third_, &(a.*shape_.third), needed(*shape_.third_threshold, a.*shape_.third)},
  };
  std::optional<Lookup> best;
  std::size_t best_cost = 0;
  for (const Lookup& lookup : lookups) {
    if (lookup.needed == 0) continue;
    const std::size_t cost = CandidateFinder::cost(*lookup.index, *lookup.set, lookup.needed, id_i);
    if (!best || cost < best_cost) {
      best = lookup;
      best_cost = cost;
    }
  }
  return best;
}

void PairScanIndex::collect_partners(std::size_t i, const std::vector<char>& alive,
                                     CandidateFinder& finder, std::vector<ConceptId>& partners) const {
  const TriConcept& a = concepts_[i];
  // A partner shares at least one identifier in each dimension where i
  // needs any (the thresholds are at least 1). Partners are dropped by
  // that before they are sorted.
  const std::array<uint64_t, 3> must_meet = {a.U.empty() ? 0 : signatures_[i][0],
                                             a.T.empty() ? 0 : signatures_[i][1],
                                             (a.*shape_.third).empty() ? 0 : signatures_[i][2]};
  auto may_act = [&](ConceptId j) {
    const auto at = static_cast<std::size_t>(j);
    if (!eligible_[at] || !is_alive(alive, at)) return false;
    const auto& sj = signatures_[at];
    return !((must_meet[0] != 0 && (must_meet[0] & sj[0]) == 0) ||
             (must_meet[1] != 0 && (must_meet[1] & sj[1]) == 0) ||
             (must_meet[2] != 0 && (must_meet[2] & sj[2]) == 0));
  };
  if (const std::optional<Lookup> best = cheapest_lookup(i)) {
    finder.collect_kept(*best->index, *best->set, best->needed, static_cast<ConceptId>(i), partners, may_act);
  } else {
    partners.clear();
    for (std::size_t j = i + 1; j < concepts_.size(); ++j) {
      if (may_act(static_cast<ConceptId>(j))) partners.push_back(static_cast<ConceptId>(j));
    }
  }
}

void PairScanIndex::find_events(std::size_t i, const std::vector<char>& alive,
                                CandidateFinder& finder, std::vector<ConceptId>& partners,
                                BatchPart& out) const {
  if (!eligible_[i] || !is_alive(alive, i)) return;
  collect_partners(i, alive, finder, partners);
  out.alike.start(partners.size());
  out.pivot_grown = concepts_[i].*shape_.grown;
  std::sort(out.pivot_grown.begin(), out.pivot_grown.end());
  for (ConceptId j : partners) add_event(static_cast<ConceptId>(i), j, out);
}

void PairScanIndex::add_event(ConceptId i, ConceptId j, BatchPart& out) const {
  // One merge per dimension answers both questions: whether j covers i
  // (the intersection is all of i's set) and whether the pair shares
  // enough for a new concept.
  // Users first: most partners that pass the signatures share a single
  // user where two are needed.
  IdSet& common = out.common;
  IdSet& common_users = out.common_users;
  const std::size_t begin = out.commons.size();
  sorted_intersection(users_[i], users_[j], common_users);
  const bool all_users = common_users.size() == users_[i].size();
  if (!all_users && below(common_users, minsupp_u)) return;
  sorted_intersection(tags_[i], tags_[j], common);
  const bool all_tags = common.size() == tags_[i].size();
  if (!all_tags && below(common, minsupp_t)) return;
  bool enough = !below(common, minsupp_t) && !below(common_users, minsupp_u);
  out.commons.insert(out.commons.end(), common.begin(), common.end());
  const auto tags_size = static_cast<uint32_t>(common.size());
  out.commons.insert(out.commons.end(), common_users.begin(), common_users.end());
  const auto users_size = static_cast<uint32_t>(common_users.size());
  sorted_intersection(thirds_[i], thirds_[j], common);
  const bool all_third = common.size() == thirds_[i].size();
  enough = enough && !below(common, *shape_.third_threshold);
  const bool covers = all_users && all_tags && all_third;
  if (!covers && !enough) {
    out.commons.resize(begin);
    return;
  }
  out.commons.insert(out.commons.end(), common.begin(), common.end());
  const auto event = static_cast<uint32_t>(out.events.size());
  out.events.push_back({j, covers, enough, static_cast<uint32_t>(begin), tags_size, users_size,
                        static_cast<uint32_t>(common.size()), event});
  if (!covers) join_alike(j, out);
}

void PairScanIndex::join_alike(ConceptId j, BatchPart& out) const {
  PartnerEvent& ev = out.events.back();
  const std::size_t commons_size = std::size_t{ev.tags_size} + ev.users_size + ev.third_size;
  const IdSpan commons(out.commons.data() + ev.commons_begin, commons_size);
  // Read while other pivots are decided: only a pivot's grown set changes,
  // and i and j are after every pivot being decided.
  out.partner_grown = concepts_[static_cast<std::size_t>(j)].*shape_.grown;
  std::sort(out.partner_grown.begin(), out.partner_grown.end());
  sorted_difference(out.partner_grown, out.pivot_grown, out.grown_outside);
  const uint64_t hash =
      mix_hash(mix_hash(mix_hash(mix_hash(order_free_hash(commons.first(ev.tags_size))) ^
                                 order_free_hash(commons.subspan(ev.tags_size, ev.users_size))) ^
                        order_free_hash(commons.subspan(std::size_t{ev.tags_size} + ev.users_size))) ^
               order_free_hash(out.grown_outside));
  AlikeTable& table = out.alike;
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    AlikeTable::Slot& slot = table.slots[at];
    if (slot.stamp != table.stamp) {
      slot = {hash, ev.first_alike, table.stamp};
      table.outside_begin[at] = static_cast<uint32_t>(table.outside.size());
      table.outside_size[at] = static_cast<uint32_t>(out.grown_outside.size());
      table.outside.insert(table.outside.end(), out.grown_outside.begin(), out.grown_outside.end());
      return;
    }
    if (slot.hash != hash) continue;
    const PartnerEvent& first = out.events[slot.event];
    if (first.tags_size != ev.tags_size || first.users_size != ev.users_size ||
        first.third_size != ev.third_size) {
      continue;
    }
    const IdSpan first_commons(out.commons.data() + first.commons_begin, commons_size);
    const IdSpan first_outside(table.outside.data() + table.outside_begin[at], table.outside_size[at]);
    if (!std::equal(commons.begin(), commons.end(), first_commons.begin()) ||
        !std::equal(first_outside.begin(), first_outside.end(), out.grown_outside.begin(),
                    out.grown_outside.end())) {
      continue;
    }
    // Equal common sets: the member shares the first one's copy.
    out.commons.resize(ev.commons_begin);
    ev.commons_begin = first.commons_begin;
    ev.first_alike = slot.event;
    return;
  }
}

// Finds the events of pivots [first, last) into `parts`, one thread per
// part, the calling one included: consecutive pivot ranges, part k using
// finders[k] and partners[k].
void find_batch(const PairScanIndex& index, const std::vector<char>& alive, std::size_t first,
                std::size_t last, std::vector<CandidateFinder>& finders, std::vector<std::vector<ConceptId>>& partners,
                std::vector<BatchPart>& parts) {
  const std::size_t count = parts.size();
  auto work = [&](std::size_t k) {
    BatchPart& part = parts[k];
    part.events.clear();
    part.commons.clear();
    part.pivot_ends.clear();
    const std::size_t from = first + (last - first) * k / count;
    const std::size_t to = first + (last - first) * (k + 1) / count;
    for (std::size_t i = from; i < to; ++i) {
      index.find_events(i, alive, finders[k], partners[k], part);
      part.pivot_ends.push_back(part.events.size());
    }
  };
  run_parts(count, work);
}

// The decisions of a phase call, taken on the calling thread in pivot
// order from the events found ahead: which partners are still there, what
// each pivot has grown to, and which new concepts an earlier one covers.
class PairDecisions {
 public:
  // Decides over ens_tc, whose length and order must not change while this
  // lives; removes concepts by clearing their flag in `alive`.
  PairDecisions(const PairPhaseShape& shape, const PairScanIndex& index, std::vector<char>& alive)
      : shape_(shape), index_(index), alive_(alive), grown_(ens_tc, shape.grown), new_concepts_(true) {}

  // Decides the pivots of `part` in order, the first being `pivot`; returns
  // the pivot after its last.
  std::size_t decide_part(const BatchPart& part, std::size_t pivot, Progress& progress) {
    tested_at_.assign(part.events.size(), 0);
    std::size_t event = 0;
    for (std::size_t end : part.pivot_ends) {
      const std::size_t begin = event;
      event = end;
      const std::size_t current = pivot++;
      progress.update(static_cast<int64_t>(current));
      if (!alive_[current] || !index_.eligible(current)) continue;
      decide_pivot(current, part, begin, end);
    }
    return pivot;
  }

  // The new concepts kept so far, in the order found.
  std::vector<TriConcept>& new_concepts() { return new_concepts_.concepts(); }

 private:
  // Takes, in order, the decisions of pivot's events [begin, end) of `part`.
  void decide_pivot(std::size_t pivot, const BatchPart& part, std::size_t begin, std::size_t end) {
    TriConcept& a = ens_tc[pivot];
    grown_.assign(a.*shape_.grown);
    ++growth_;
    for (std::size_t e = begin; e < end; ++e) {
      const PartnerEvent& ev = part.events[e];
      if (!alive_[static_cast<std::size_t>(ev.j)]) continue;
      const TriConcept& b = ens_tc[static_cast<std::size_t>(ev.j)];
      if (ev.covers && !grown_.contains((b.*shape_.grown)[0])) {
        absorb(a, b, ev.j);
        continue;
      }
      if (!ev.shares_enough) continue;
      if (!ev.covers) {
        uint64_t& class_tested = tested_at_[ev.first_alike];
        if (class_tested == growth_) continue;
        class_tested = growth_;
      }
      offer_new_concept(a, b, ev, part);
    }
  }

  // Pivot `a` takes over the grown identifiers of `b` (concept j), which
  // covers it; j is removed when it has nothing more.
  void absorb(TriConcept& a, const TriConcept& b, ConceptId j) {
    ++growth_;
    for (int32_t g : b.*shape_.grown) {
      if (grown_.insert(g)) (a.*shape_.grown).push_back(g);
    }
    if (a.T.size() == b.T.size() && a.U.size() == b.U.size() &&
        (!shape_.third_size_must_match || (a.*shape_.third).size() == (b.*shape_.third).size())) {
      remove(alive_, static_cast<std::size_t>(j));
    }
  }

  // Keeps the concept that pivot `a` and partner `b` share (the common sets
  // of `ev`, the grown sets united) unless a new concept kept before covers it.
  void offer_new_concept(const TriConcept& a, const TriConcept& b, const PartnerEvent& ev, const BatchPart& part) {
    union_set_ = a.*shape_.grown;
    const auto from_i = static_cast<std::ptrdiff_t>(union_set_.size());
    for (int32_t g : b.*shape_.grown) {
      if (!grown_.contains(g) && std::find(union_set_.begin() + from_i, union_set_.end(), g) == union_set_.end()) {
        union_set_.push_back(g);
      }
    }
    const int32_t* commons = part.commons.data() + ev.commons_begin;
    const IdSpan common_tags(commons, ev.tags_size);
    const IdSpan common_users(commons + ev.tags_size, ev.users_size);
    const IdSpan common_third(commons + ev.tags_size + ev.users_size, ev.third_size);
    CandidateSets candidate = {common_users, common_tags, IdSpan(), IdSpan()};
    candidate[shape_.grown == &TriConcept::R ? 2 : 3] = union_set_;
    candidate[shape_.third == &TriConcept::R ? 2 : 3] = common_third;
    if (new_concepts_.covered(candidate)) return;
    // Kept: its common sets follow i's order.
    TriConcept c;
    c.*shape_.grown = union_set_;
    common_in_order(a.U, index_.users()[ev.j], c.U);
    common_in_order(a.T, index_.tags()[ev.j], c.T);
    common_in_order(a.*shape_.third, index_.thirds()[ev.j], c.*shape_.third);
    new_concepts_.add(std::move(c));
  }

  const PairPhaseShape& shape_;
  const PairScanIndex& index_;
  std::vector<char>& alive_;
  IdentifierMarks grown_;  // the current pivot's grown identifiers
  NewConceptList new_concepts_;
  IdSet union_set_;
  // Counts every start of a pivot and every growth of it: a candidate class
  // tested at the current count offers nothing new. tested_at_ holds, by
  // class (its first event), the count when it was last tested.
  uint64_t growth_ = 0;
  std::vector<uint64_t> tested_at_;
};

// How many pivots a batch holds. Batches grow while they hold little work,
// so that short phases are not dominated by thread starts, and shrink when
// they hold much.
class BatchSize {
 public:
  std::size_t pivots() const { return pivots_; }

  // Adapts to the number of events the last batch held.
  void adapt(const std::vector<BatchPart>& parts) {
    std::size_t events = 0;
    for (const BatchPart& part : parts) events += part.events.size();
    if (events < kSmallBatch) pivots_ = std::min(pivots_ * 2, kMostPivots);
    if (events > kLargeBatch) pivots_ = std::max<std::size_t>(1, pivots_ * kLargeBatch / events);
  }

 private:
  static constexpr std::size_t kSmallBatch = 1 << 13, kLargeBatch = 1 << 16, kMostPivots = 1 << 10;
  std::size_t pivots_ = 64;
};

// Every pair (i, j), i < j, that the phase acts on shares with i at least
// min(threshold, |set of i|) users, tags and third-set identifiers: the
// merge needs all of i's, the combination at least the thresholds. So the
// partners of i are found through inverted indexes and visited in
// ascending order, exactly as a scan of all j would meet them, and every
// other pair, on which the scan does nothing, is never looked at. Removed
// concepts are marked and compacted once at the end.
//
// What a pair can do depends only on sets the phase never changes, so it
// is found ahead, by batches of pivots, on the helper threads while the
// calling thread takes the decisions of the batch before, in order. The
// results are the same whatever the threads.
void run_pair_phase(const PairPhaseShape& shape) {
  print_message(shape.opening, static_cast<int>(ens_tc.size()));
  const std::size_t n = ens_tc.size();
  Progress& progress = phase_progress();
  progress.start(shape.step, static_cast<int64_t>(n));
  std::vector<char> alive(n, 1);
  const PairScanIndex index(shape, ens_tc);
  PairDecisions decisions(shape, index, alive);

  // Part 0 of each batch is found by the caller itself when there are no
  // helpers; otherwise the helpers find the next batch while the caller
  // decides the current one.
  const auto helpers = static_cast<std::size_t>(std::max(1, phase_threads()) - 1);
  const std::size_t finders_count = std::max<std::size_t>(1, helpers);
  std::vector<CandidateFinder> finders(finders_count, CandidateFinder(n));
  std::vector<std::vector<ConceptId>> partners(finders_count);
  std::vector<BatchPart> current(finders_count), ahead(finders_count);

  BatchSize batch;
  const std::size_t pivots = n > 0 ? n - 1 : 0;
  std::size_t first = 0;
  std::size_t last = std::min(pivots, batch.pivots());
  if (first < last) find_batch(index, alive, first, last, finders, partners, current);
  while (first < last) {
    batch.adapt(current);
    const std::size_t next_last = std::min(pivots, last + batch.pivots());
    std::optional<BackgroundTask> finder;
    if (helpers > 0 && last < next_last) {
      finder.emplace([&, last, next_last] { find_batch(index, alive, last, next_last, finders, partners, ahead); });
    }
    std::size_t pivot = first;
    for (const BatchPart& part : current) pivot = decisions.decide_part(part, pivot, progress);
    first = last;
    last = next_last;
    if (finder) {
      finder->wait();
      current.swap(ahead);
    } else if (first < last) {
      find_batch(index, alive, first, last, finders, partners, current);
    }
  }
  progress.finish();

  keep_alive(ens_tc, alive);
  for (TriConcept& c : decisions.new_concepts()) ens_tc.push_back(std::move(c));
  shape.pending->clear();
  print_message("\nNombre de (US,TS,r) = %d\n", static_cast<int>(ens_tc.size()));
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
