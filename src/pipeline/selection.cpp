#include "pipeline/selection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>

#include "common/threads.h"
#include "pipeline/internals/concept_list.h"
#include "pipeline/internals/inverted_index.h"
#include "pipeline/internals/phase_settings.h"
#include "pipeline/internals/sorted_sets.h"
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

namespace {

// Order-free hash of a concept's four sets: equal concepts hash alike.
uint64_t concept_hash(const TriConcept& c) {
  uint64_t h = 0;
  for (int dim = 0; dim < 4; ++dim) {
    h = mix_hash(h ^ (order_free_hash(c.*kDimensions[dim]) + static_cast<uint64_t>(dim)));
  }
  return h;
}

std::size_t total_size(const TriConcept& c) {
  return c.U.size() + c.T.size() + c.R.size() + c.D.size();
}

// The sorted sets and signatures of every concept of the list, by id.
struct ConceptSets {
  SortedSets sorted[4];
  std::vector<std::array<uint64_t, 4>> signatures;
};

// True when some concept other than `id` holds every identifier of `c`
// and more. Such a concept lies in the postings of c's rarest identifier
// and its signatures hold c's: those postings are scanned, and the few
// concepts whose signatures fit are tested exactly.
bool has_strict_superset(const TriConcept& c, ConceptId id, const InvertedIndex (&indexes)[4],
                         const std::vector<TriConcept>& concepts, const ConceptSets& sets) {
  std::span<const ConceptId> shortest;
  bool any = false;
  for (int dim = 0; dim < 4; ++dim) {
    for (int32_t v : c.*kDimensions[dim]) {
      const auto list = indexes[dim].postings(v);
      if (!any || list.size() < shortest.size()) shortest = list;
      any = true;
    }
  }
  const std::size_t own_size = total_size(c);
  if (!any) {
    for (const TriConcept& x : concepts) {
      if (total_size(x) > 0) return true;
    }
    return false;
  }
  const auto& wanted = sets.signatures[static_cast<std::size_t>(id)];
  for (ConceptId x : shortest) {
    const auto at = static_cast<std::size_t>(x);
    if (x == id || total_size(concepts[at]) <= own_size) continue;
    const auto& held = sets.signatures[at];
    if ((wanted[0] & ~held[0]) != 0 || (wanted[1] & ~held[1]) != 0 || (wanted[2] & ~held[2]) != 0 ||
        (wanted[3] & ~held[3]) != 0) {
      continue;
    }
    bool contained = true;
    for (int dim = 0; dim < 4 && contained; ++dim) {
      contained = sorted_includes(sets.sorted[dim][x], sets.sorted[dim][id]);
    }
    if (contained) return true;
  }
  return false;
}

// Clears the flag in `alive` of every concept of ens_tc that reaches the
// thresholds and equals, in all four sets, an earlier one that does and is
// still alive. Equal concepts are found by hash groups.
void remove_later_copies(const ConceptSets& sets, std::vector<char>& alive) {
  auto equal = [&](ConceptId a, ConceptId b) {
    for (int dim = 0; dim < 4; ++dim) {
      const IdSpan x = sets.sorted[dim][a];
      const IdSpan y = sets.sorted[dim][b];
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
    }
    return true;
  };
  std::vector<std::pair<uint64_t, ConceptId>> by_hash;
  for (std::size_t i = 0; i < ens_tc.size(); ++i) {
    if (reaches_thresholds(ens_tc[i])) by_hash.emplace_back(concept_hash(ens_tc[i]), static_cast<ConceptId>(i));
  }
  std::sort(by_hash.begin(), by_hash.end());
  for (std::size_t from = 0; from < by_hash.size();) {
    std::size_t to = from + 1;
    while (to < by_hash.size() && by_hash[to].first == by_hash[from].first) ++to;
    for (std::size_t a = from; a < to; ++a) {
      if (!alive[static_cast<std::size_t>(by_hash[a].second)]) continue;
      for (std::size_t b = a + 1; b < to; ++b) {
        if (equal(by_hash[a].second, by_hash[b].second)) alive[static_cast<std::size_t>(by_hash[b].second)] = 0;
      }
    }
    from = to;
  }
}

// Flags, by position, the concepts of ens_tc alive in `alive` that reach
// the thresholds and that no concept contains strictly. Each flag depends
// only on the list, so they are found on every thread, each taking the
// next chunk of concepts; the calling thread reports to `progress`.
std::vector<char> flag_kept(const InvertedIndex (&indexes)[4], const ConceptSets& sets,
                            const std::vector<char>& alive, Progress& progress) {
  const std::size_t n = ens_tc.size();
  std::vector<char> kept(n, 0);
  constexpr std::size_t kChunk = 256;
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<std::size_t> finished{0};
  auto work = [&](bool reports) {
    for (;;) {
      const std::size_t from = next_chunk.fetch_add(kChunk);
      if (from >= n) return;
      const std::size_t to = std::min(n, from + kChunk);
      for (std::size_t i = from; i < to; ++i) {
        if (!alive[i] || !reaches_thresholds(ens_tc[i])) continue;
        kept[i] = !has_strict_superset(ens_tc[i], static_cast<ConceptId>(i), indexes, ens_tc, sets);
      }
      const std::size_t done = finished.fetch_add(to - from) + (to - from);
      if (reports) progress.update(static_cast<int64_t>(done));
    }
  };
  WorkerThreads helpers(phase_threads() - 1, [&](int) { work(false); });
  try {
    work(true);
  } catch (...) {
    next_chunk.store(n);  // a stopped run: the helpers take no further chunk
    throw;
  }
  helpers.join();
  return kept;
}

}  // namespace

// Copies equal to an earlier one that reaches the thresholds go (the first
// of each such class removes all the others when it is reached). A concept
// is then flagged exactly when some concept of the list, removed or not,
// contains it strictly: a removed one has an equal first copy that stays.
// So the copies are grouped by hash once, and the search for a strict
// superset stops at the first.
void select_results() {
  const std::size_t n = ens_tc.size();
  InvertedIndex indexes[4];
  ConceptSets sets;
  for (int dim = 0; dim < 4; ++dim) {
    indexes[dim] = InvertedIndex(ens_tc, kDimensions[dim]);
    sets.sorted[dim] = SortedSets(ens_tc, kDimensions[dim]);
  }
  sets.signatures.reserve(n);
  for (const TriConcept& c : ens_tc) {
    sets.signatures.push_back({set_signature(c.U), set_signature(c.T), set_signature(c.R), set_signature(c.D)});
  }
  std::vector<char> alive(n, 1);
  remove_later_copies(sets, alive);

  Progress& progress = phase_progress();
  progress.start("Selection", static_cast<int64_t>(n));
  const std::vector<char> written = flag_kept(indexes, sets, alive, progress);
  for (std::size_t i = 0; i < n; ++i) {
    if (written[i]) ens_tc2.push_back(ens_tc[i]);
  }
  progress.finish();
  keep_alive(ens_tc, alive);
}
