#ifndef QUADMINE_CLOSED_INTERNALS_INNER_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_INNER_SEARCH_H_

// Steps 2 to 4 of the exact mode (see closed_miner.h) for one outer set A:
// the closed b-sets of R_A, then the concepts (C, D) of each unit (A, B),
// kept when step 4 finds them maximal.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "closed/internals/barren_units.h"
#include "closed/internals/bitset_concept_search.h"
#include "closed/internals/closed_set_search.h"
#include "closed/closed_miner.h"
#include "closed/internals/concept_bounds.h"
#include "closed/internals/peeler.h"
#include "closed/internals/record_buffer.h"
#include "closed/internals/relation.h"
#include "closed/internals/sparse_context.h"
#include "closed/internals/word_concept_search.h"

namespace quadmine_closed {

// The pairs (c, d) of R_A, ascending, with their b-sets in R_A.
struct PairsOfA {
  IdVector a_set;
  std::vector<std::pair<Id, Id>> pairs;
  SparseContext b_sets;  // objects = pairs, attributes = b-elements
  // The index in relation.triples of each item of b_sets: the triple
  // (b, c, d) of that b-element and pair.
  IdVector triple_of_item;
  // With at most 64 b-elements, each pair's b-set as a word; empty
  // otherwise.
  std::vector<uint64_t> b_masks;
  // With at most 64 a-elements, the a-elements that every triple of each
  // pair holds, those of the triple of each item of b_sets, and A as a
  // word; empty and 0 otherwise.
  std::vector<uint64_t> a_masks;
  std::vector<uint64_t> item_a_masks;
  uint64_t a_word = 0;
  // Whether step 2 tests its nodes for units that hold no concept step 4
  // keeps (see BarrenUnitTest): with at most 64 b-elements, where the
  // pairs fill a small part of the grid of their c- and d-elements. On a
  // denser outer set nearly every unit holds a pair whose b-set is its B,
  // often far down its pairs, and the test costs more than it saves.
  bool screen_units = false;

  int64_t find_pair(Id c, Id d) const {
    const std::pair<Id, Id> key{c, d};
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key);
    if (it == pairs.end() || *it != key) return -1;
    return it - pairs.begin();
  }
};

// The pairs (c, d) of the triples `triple_ids`, with their b-sets;
// screened for barren units as MiningOptions::barren_screen_share says for
// `screen_share`.
PairsOfA build_pairs(const Relation& relation, const IdVector& triple_ids, const IdVector& a_set,
                     size_t screen_share);

// One (A, B) of step 2: the pairs of R_AB are given by their indexes in
// `pairs_of_a`.
// A key of its own for a Unit; safe on any thread.
uint64_t new_unit_key();

// `key`, when not 0, names the unit within the process (the same key, the
// same unit, on every runner): a runner given the unit it set up last, by
// key, does not set it up again, as when the pieces of one unit come to it
// task after task.
struct Unit {
  const PairsOfA& pairs_of_a;
  const IdVector& b_set;
  const IdVector& pair_ids;
  uint64_t key = 0;
};

// A part of one unit's step 3 (see UnitRunner::cut).
using UnitPiece = BitsetConceptSearch::Piece;

// Runs step 3 and step 4 of one unit. Holds scratch reused across units.
class UnitRunner : private SubtreeTest {
 public:
  // `bounds` must outlive the runner; units of at least `cut_pairs` pairs
  // are cut (see cut()); `stop` is the run's stop flag (see
  // leave_if_stopped), or null.
  UnitRunner(const Relation& relation, const SearchBounds& bounds, size_t cut_pairs,
             const std::atomic<bool>* stop = nullptr)
      : relation_(relation), bounds_(bounds), cut_pairs_(cut_pairs), stop_(stop),
        local_c_(relation.original[2].size(), 0), local_d_(relation.original[3].size(), 0),
        d_words_((relation.original[3].size() + 63) / 64, 0), c_room_(relation.original[2].size()),
        d_room_(relation.original[3].size()) {}

  // Steps 3 and 4 of `unit`: its concepts within the bounds, each handed
  // to `out` as a record of original identifiers by dimension; with
  // `pieces` (from cut() of this unit, on any runner over the same
  // relation and bounds), only the concepts of those pieces. Adds to
  // stats.concepts, stats.nodes and stats.rejected. Throws MiningStopped
  // once the stop flag reads true (read at the start, and with bounds at
  // each node), or what `out` throws.
  void run(const Unit& unit, RecordOut& out, MiningStats& stats,
           std::span<const UnitPiece> pieces = {});

  // Cuts step 3 of `unit` into pieces, in search order, when it is large
  // and searched on bitsets, so that threads or shards can share one unit,
  // and returns their number; returns 0 otherwise (run the unit whole).
  // The cut stops cutting once `most_pieces` pieces are cut, kept or
  // not (see BitsetConceptSearch::cut). `pieces` gets the pieces, or with `keep`
  // (asked once for each piece, in order) those it keeps. Without
  // `with_floor` the cut ignores the area floor, and so is the same in
  // every shard. Throws only std::bad_alloc.
  size_t cut(const Unit& unit, std::vector<UnitPiece>& pieces, bool with_floor, size_t most_pieces,
             const std::function<bool()>& keep = nullptr);

 private:
  // A node holding more than about 1/kCutShare of the root's objects
  // times candidates is cut.
  static constexpr size_t kCutShare = 32;

  // Sets up step 3 of `unit` (the members below), unless it has a key and
  // is the unit set up last; returns whether its context is searched on
  // bitsets, which bitset_search_ then holds.
  bool prepare(const Unit& unit);

  // Whether the subtree of step 3's node (objects `extent`, an intent of
  // `intent_size` attributes) may hold a concept within the bounds (see
  // concept_bounds.h), for the unit set by run.
  bool viable(std::span<const Id> extent, size_t intent_size) override;

  // Sets cs_ and ds_ to the c- and d-elements of the unit's pairs,
  // ascending, local_c_, local_d_ to their positions there, and unit_c_,
  // unit_d_ to the positions of the elements of each of its pairs, in the
  // order of unit.pair_ids.
  void number_elements(const Unit& unit);

  // Step 3's context of the unit's pairs over the local ids of
  // number_elements: the c-elements are the objects and the d-elements the
  // attributes when `c_objects`, the other way round otherwise.
  SparseContext pair_context(const Unit& unit, bool c_objects) const;

  // With at most 64 b-elements, sets object_masks_ to the b-elements that
  // every pair of each object's row holds (with step 4 on words, the bits
  // of the words of prepare_step_four_words that they all hold) and
  // returns the mask of the bits outside the unit's B (and A); otherwise
  // returns 0 (nothing pruned) and leaves object_masks_ as it was.
  uint64_t prepare_object_masks(const Unit& unit, size_t num_objects, bool c_objects);

  // Step 4 for (A, B) and the box of the local c- and d-elements
  // `c_local` and `d_local`, which it sets c_set_ and d_set_ to.
  bool maximal(const PairsOfA& pa, const IdVector& b_set, const IdVector& c_local, const IdVector& d_local);

  // With at most 64 a- and b-elements together, sets up step 4 on words
  // for the unit (words_step_four_ and what it reads): each of its pairs
  // gets the word of the a-elements that every triple (b, c, d) with b in
  // B holds, beside its b-elements in R_A. Otherwise clears
  // words_step_four_.
  void prepare_step_four_words(const Unit& unit);

  // The word of prepare_step_four_words for the pair (local c, local d).
  uint64_t extension_word(const PairsOfA& pa, Id c, Id d) const {
    if (pairs_indexed_) return extension_at_[c * ds_.size() + d];
    return extension_of_pair_[pair_of(pa, cs_[c], ds_[d])];
  }

  // Step 4 on words for the step-3 concept (`extent`, `intent`), local ids
  // of the unit set up: the box is closed when the words of its pairs
  // share no bit outside A and B. Most boxes reach that within a few
  // pairs, so the pairs are read only as far as needed.
  bool maximal_by_words(const PairsOfA& pa, const IdVector& extent, const IdVector& intent) const;

  // Indexes the unit's pairs by the local ids of their elements, when the
  // grid of its c- and d-elements is at most kMostPairCells.
  void index_pairs(const Unit& unit);

  // The pair (c, d) of the unit set up, which must be one of its pairs.
  Id pair_of(const PairsOfA& pa, Id c, Id d) const;

  // Step 4 looks up every pair of each concept's box: a grid of the unit's
  // pairs makes that one read instead of a binary search over the outer
  // set's pairs, where the grid is small.
  static constexpr size_t kMostPairCells = size_t{1} << 20;

  const Relation& relation_;
  const SearchBounds& bounds_;
  const size_t cut_pairs_;
  const std::atomic<bool>* const stop_;
  // Of the unit being run: |A| x |B|, the caps on the sizes of the step-3
  // objects and attributes, and each object's number of attributes.
  uint64_t unit_factor_ = 1;
  uint64_t max_objects_ = kUnbounded;
  uint64_t max_attributes_ = kUnbounded;
  std::vector<uint64_t> row_sizes_;
  AreaBound area_;
  // A c- or d-element's position in cs_ or ds_ while its unit runs.
  IdVector local_c_;
  IdVector local_d_;
  // The unit's d-elements as bits while number_elements runs; all 0
  // outside it.
  std::vector<uint64_t> d_words_;
  // number_elements' d-elements of a unit whose pairs are few beside the
  // range of their d-elements.
  IdVector spread_d_;
  // By the position of a pair in the unit's pair_ids: the local ids of its
  // c- and d-elements, which the set-up's passes read in order.
  IdVector unit_c_;
  IdVector unit_d_;
  // The unit's c- and d-elements, by local id, in rooms the size of their
  // dimensions, set up once.
  IdVector c_room_;
  IdVector d_room_;
  std::span<const Id> cs_;
  std::span<const Id> ds_;
  IdVector c_set_;
  IdVector d_set_;
  IdVector shared_;
  std::array<std::vector<int32_t>, 4> record_;  // the record being handed over
  // Step 3 of the unit set up by prepare(): its context, which side holds
  // the objects, and the minimum sizes of each side.
  SparseContext context_;
  bool c_objects_ = true;
  bool bounded_ = false;
  int64_t min_objects_ = 1;
  int64_t min_attributes_ = 1;
  uint64_t outside_b_ = 0;
  bool with_floor_ = true;  // whether viable() reads the area floor
  uint64_t prepared_key_ = 0;  // the key of the unit set up, 0 for none
  bool on_bitsets_ = false;
  bool on_words_ = false;  // step 3 on word_search_, without context_
  bool pairs_indexed_ = false;
  // By local c x |ds_| + local d, for the unit's pairs only: left
  // uninitialised, so that only the pages of cells written are ever
  // resident (a grid of 4 MiB a runner, written whole, was most of what 7
  // threads cost beyond one on curl-quads.txt).
  std::unique_ptr<Id[]> pair_at_;
  size_t pair_cells_ = 0;
  BitsetConceptSearch bitset_search_;
  WordConceptSearch word_search_;
  std::vector<uint64_t> object_masks_;
  // Step 4 on words, for the unit set up when words_step_four_: a pair's
  // word has b-element b at bit b and a-element x at bit b_bits_ + x, and
  // closed_word_ is the word of B and A.
  bool words_step_four_ = false;
  unsigned b_bits_ = 0;
  uint64_t closed_word_ = 0;
  std::vector<uint64_t> extension_at_;       // by local c x |ds_| + local d, when pairs_indexed_
  std::vector<uint64_t> extension_of_pair_;  // by pair id otherwise
};


// Steps 2 to 4 for one A at a time, with scratch reused across them. Item k
// (from 0, in search order; see search_units) of an outer set numbered n
// belongs to shard (n + k) mod N (see the header).
class InnerMiner {
 public:
  // `bounds` must outlive the miner.
  InnerMiner(const Relation& relation, const MiningOptions& options, const SearchBounds& bounds)
      : relation_(relation),
        bounds_(bounds),
        cd_counters_{DistinctCounter(relation.original[2].size()), DistinctCounter(relation.original[3].size())},
        shard_(static_cast<uint64_t>(options.shard_index - 1)),
        shards_(static_cast<uint64_t>(options.shard_count)),
        min_cd_(saturating_product(static_cast<uint64_t>(relation.minimum[2]),
                                   static_cast<uint64_t>(relation.minimum[3]))),
        pair_peeler_({relation.original[2].size(), relation.original[3].size()},
                     {static_cast<uint64_t>(relation.minimum[3]), static_cast<uint64_t>(relation.minimum[2])}),
        subtree_pairs_(options.subtree_pairs),
        shard_cut_pieces_(std::min(BitsetConceptSearch::kMostPieces,
                                   saturating_product(options.cut_pieces_per_shard, shards_))),
        stop_(options.stop),
        cut_unit_pairs_(options.cut_unit_pairs),
        barren_screen_share_(options.barren_screen_share),
        runner_(relation, bounds, options.cut_unit_pairs, options.stop),
        barren_test_(relation.original[3].size()) {}

  // Steps 2 to 4 for the outer set `a_set` with extent `triples` (indexes
  // into relation.triples), numbered `number` among the outer sets: runs
  // its units, or with `split_units` only those of this shard, and hands
  // their records to `out`.
  void mine(uint64_t number, bool split_units, const IdVector& triples, const IdVector& a_set, RecordOut& out,
            MiningStats& stats);

  // Receives a subtree of step 2 to be searched elsewhere: the intent of
  // its parent, shared by the parent's children, the generating attribute
  // and the unreduced extent.
  using SubtreeTake = std::function<void(const std::shared_ptr<const IdVector>& parent_intent, Id attribute,
                                         IdVector&& extent)>;

  // Receives a unit of step 2 to be run elsewhere: its pair ids and b-set,
  // and either no pieces (the whole unit) or those pieces of it, which
  // the receiver may consume, and the unit's key (Unit::key, 0 for none).
  using UnitTake = std::function<void(const IdVector& pair_ids, const IdVector& b_set,
                                      std::vector<UnitPiece>&& pieces, uint64_t unit_key)>;

  // Step 2 alone, for the outer set of `pairs` (from build_pairs) numbered
  // `number`: hands the pairs and the b-set of each unit that mine() would
  // run to `take`, in search order, for steps 3 and 4 to run elsewhere
  // (run_unit, on this miner or another over the same relation and
  // options). With `take_subtree`, a subtree of fewer than
  // options.subtree_pairs pairs below a node of more is handed to it
  // instead, in its place in search order, for run_subtrees to search.
  // When the shards share the outer set (`split_units` with several
  // shards), the units met above such subtrees, the pieces of those that
  // UnitRunner::cut cuts, and the subtrees are numbered in search order
  // from `number`, and only this shard's, item number mod N, are taken: a
  // cut unit with only its pieces of this shard, the units of an owned
  // subtree whole and to `take` (never to `take_subtree`), alike with one
  // thread or several. Adds to stats.nodes and stats.units; throws what
  // `take` and `take_subtree` throw.
  void search_units(uint64_t number, bool split_units, const PairsOfA& pairs, MiningStats& stats,
                    const UnitTake& take, const SubtreeTake& take_subtree = nullptr);

  // A subtree of step 2 from search_units.
  struct StepTwoSubtree {
    std::shared_ptr<const IdVector> parent_intent;
    Id attribute = 0;
    IdVector extent;
  };

  // Steps 2 to 4 over `subtrees`, in order, of the outer set of `pairs`
  // (given by search_units with take_subtree, on any miner over the same
  // relation and options), their records to `out`. Adds to stats.nodes,
  // stats.units, stats.concepts and stats.rejected; consumes the extents.
  void run_subtrees(const PairsOfA& pairs, std::span<StepTwoSubtree> subtrees, RecordOut& out,
                    MiningStats& stats);

  // Steps 3 and 4 of `unit`, as mine() runs them, or of those `pieces`
  // of it (see UnitRunner).
  void run_unit(const Unit& unit, RecordOut& out, MiningStats& stats,
                std::span<const UnitPiece> pieces = {}) {
    runner_.run(unit, out, stats, pieces);
  }

  // See UnitRunner::cut; with the floor, into pieces enough for the
  // threads.
  void cut_unit(const Unit& unit, std::vector<UnitPiece>& pieces) {
    runner_.cut(unit, pieces, true, BitsetConceptSearch::kMostPieces);
  }

 private:
  // Step 2's reduction: too few pairs, then peeling by the minimum sizes
  // of c and d; and its bound on subtrees, with the floor when
  // `with_floor`.
  struct PairReduce {
    InnerMiner& miner;
    const PairsOfA& pairs;
    bool with_floor;
    IdVector operator()(IdVector&& pair_ids) const;
    bool viable(const IdVector& pair_ids, const IdVector& b_set) const;
    // False when no unit below the node (pairs `pair_ids`, b-set `b_set`)
    // holds a concept that step 4 keeps (see BarrenUnitTest): their B
    // agree with `b_set` below `first`. Sets miner.node_barren_ when the
    // node's own unit holds none either and is small.
    bool searches_below(const IdVector& pair_ids, const IdVector& b_set, Id first) const;
  };

  // Whether the unit (pairs `pair_ids` of `pairs`, b-set `b_set`) reaches
  // the minimum size of B and may hold a concept within the bounds.
  bool unit_wanted(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set);

  // Whether the subtree of step 2's node (pairs `pair_ids` of `pairs`,
  // b-set `b_set`) may hold a concept within the bounds, with the floor
  // when `with_floor` (see concept_bounds.h), and one that step 4 accepts:
  // an a-element outside A that every triple of the node's pairs holds
  // would join every box below, so such a subtree holds none.
  bool viable(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set, bool with_floor);

  // The most pairs a box C x D inside `pair_ids` within the maximum sizes
  // can hold: all of them, and at most the product of the bounds on C and
  // D, or of their distinct elements there when that is less.
  uint64_t box_cap(const PairsOfA& pairs, const IdVector& pair_ids);

  const Relation& relation_;
  const SearchBounds& bounds_;
  std::array<DistinctCounter, 2> cd_counters_;  // c- and d-elements
  AreaBound area_;
  // Lent to every step-2 search: their contexts have the relation's
  // b-elements as attributes, and there is one search an outer node.
  CandidateCounts b_counts_;
  const uint64_t shard_;
  const uint64_t shards_;
  const uint64_t min_cd_;
  Peeler<2> pair_peeler_;
  const size_t subtree_pairs_;
  const size_t shard_cut_pieces_;  // the most pieces of a shard's cut
  const std::atomic<bool>* const stop_;  // the run's stop flag, read at step 2's nodes
  const size_t cut_unit_pairs_;
  const size_t barren_screen_share_;
  UnitRunner runner_;
  // Step 2's test of its nodes (see PairReduce::searches_below), and
  // whether it found the node about to be visited a barren unit; read and
  // cleared by the visit.
  BarrenUnitTest barren_test_;
  bool node_barren_ = false;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_INNER_SEARCH_H_
