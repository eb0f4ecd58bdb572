#ifndef QUADMINE_CLOSED_INTERNALS_TOLERANT_NODE_H_
#define QUADMINE_CLOSED_INTERNALS_TOLERANT_NODE_H_

// The binary enumeration of the tolerant search (see tolerant_search.h for
// what it finds and why it is correct): one Search per thread, over the
// layout the threads share. Its members are defined by component:
// tolerant_seeds.cpp (the roots: seeds or the single root),
// tolerant_refine.cpp (a node's pruning), tolerant_explore.cpp (the walk,
// the closing of a node whose U + V is accepted, the records).
//
// Two ways to count the present tuples of a node, with the same results:
// the list form walks the node's tuples (those that can still matter below
// it); the bitset form, for relations whose dimensions all have at most 64
// elements (tolerant_cells.h), counts boxes of the node's sets by words and
// keeps no tuples at the nodes.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/record_buffer.h"
#include "closed/internals/tolerant_cells.h"
#include "closed/internals/tolerant_layout.h"

namespace quadmine_closed::tolerant {

// Where an element stands at the node being refined (list form).
enum Kind : uint64_t { kNone = 0, kTaken = 1, kCandidate = 2, kLeftOut = 3 };

// The node of the binary enumeration: U, V and S of each dimension (V in
// ascending order), and, in the list form, the tuples that can still matter
// below it: those whose elements all lie in U + V + S, at most one of them
// in S.
struct Node {
  Sets u, v, s;
  std::vector<Entry> tuples;
};

// A node of the bitset form as words (tolerant_masks.cpp): bit e of a
// dimension's word for element e of U, V or S.
struct MaskNode {
  Masks u{}, v{}, s{};
};

inline constexpr uint32_t kNoTuple = std::numeric_limits<uint32_t>::max();

// The sizes a node's checks are made against, per dimension.
struct NodeSizes {
  std::array<int64_t, 4> taken{};  // |U|
  std::array<int64_t, 4> least{};  // the least size of a set below: max(minimum, |U|)
  std::array<int64_t, 4> span{};   // |U| + |V|
  bool filled = false;             // U has an element in every dimension
};

// What an element e of U shares with the node: its present tuples with the
// rest in U and in U + V (faces per candidate are in the search's scratch).
struct TakenCounts {
  int64_t in_taken = 0;
  int64_t in_reach = 0;
};

// What refine learnt of a node's largest reachable area (with the area
// bounded): U's and U + V's sizes, the caps on the sizes, the least
// capacities of U's elements and pairs, and each dimension's live
// candidates with their capacities, largest first. A child's counts are at
// most its parent's, so the parent's figures still bound the child's
// area (Search::largest_area).
struct AreaBound {
  std::array<int64_t, 4> taken{};
  std::array<int64_t, 4> span{};
  std::array<int64_t, 4> size_cap{};
  std::array<int64_t, 4> taken_capacity{};
  std::array<std::array<int64_t, 4>, 4> pair_capacity{};
  struct Candidate {
    int64_t capacity = 0;
    int32_t element = 0;
    // Per dimension p of U: the least, over U's elements e of p, of the
    // present tuples holding e and the candidate with the rest in U + V,
    // plus the lesser tolerance (the pair's capacity once it joins U).
    std::array<int64_t, 4> pair{};
    bool operator>(const Candidate& other) const { return capacity > other.capacity; }
  };
  std::array<std::vector<Candidate>, 4> candidates;
};

// The child a bound is asked for: the node itself, its left child (the
// candidate joins U) or its right child (the candidate leaves V).
enum class Step { kSame, kTake, kLeave };

class Search {
 public:
  // A search over `layout` (and `cells`, its bitset form, or null for the
  // list form), both outliving it. `area_floor` as for SearchBounds in
  // concept_bounds.h, or null. `options` must have passed
  // check_mining_options.
  Search(const Layout& layout, const TolerantCells* cells, const MiningOptions& options,
         const std::atomic<uint64_t>* area_floor);

  // Whether the search starts from each present tuple (see seeded_).
  bool seeded() const { return seeded_; }

  // Seeded: explores the seeds first to last - 1 of the shard, their
  // records to `out` in the output order.
  void run_seeds(uint32_t first, uint32_t last, RecordOut& out);

  // Not seeded: explores the whole search from the root, the records of
  // the shard's pieces to `out`.
  void run_root(RecordOut& out);

  uint64_t concepts() const { return concepts_; }
  uint64_t nodes() const { return nodes_; }

 private:
  // Without seeds, the first two elements taken open a piece.
  static constexpr int64_t kPieceElements = 2;

  bool mine(uint64_t piece) const {
    return piece % static_cast<uint64_t>(shard_count_) == static_cast<uint64_t>(shard_index_ - 1);
  }

  // The product of `values` over the dimensions other than a and b.
  static int64_t others(const std::array<int64_t, 4>& values, size_t a, size_t b) {
    int64_t product = 1;
    for (size_t q = 0; q < 4; ++q)
      if (q != a && q != b) product = times(product, values[q]);
    return product;
  }

  // tolerant_seeds.cpp
  bool start_at(uint32_t q, Node& n);
  bool trim_seed(const Tuple& seed, Node& n);
  // trim_seed's bounds of a seed: per dimension the least size, the most
  // by acceptance (cap) and by the node too (most), the seed element's
  // capacity; the pairs' shared tuples plus tolerance; the bound on the
  // area.
  struct SeedBounds {
    std::array<int64_t, 4> least{}, cap{}, most{}, capacity{};
    std::array<std::array<int64_t, 4>, 4> pair{};
    int64_t bound = 0;
  };
  SeedBounds seed_bounds(const Tuple& seed, const Node& n) const;
  bool trim_seed_dimension(const Tuple& seed, Node& n, size_t o, const SeedBounds& b, int64_t needed);
  void hand_over_found();
  void replay(Node n, std::vector<size_t> items, std::vector<size_t>& order);
  void gather_seed_tuples(Node& n);
  void partner_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const;
  bool triple_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const;

  // tolerant_explore.cpp
  void explore(Node n);
  static Node with_taken(const Node& n, size_t d, int32_t v);
  size_t branching_dimension(const Node& n) const;
  bool close(const Node& n);
  bool accepted_whole(const Node& n, const std::array<int64_t, 4>& sizes, int64_t& present, bool& seed_first);
  std::pair<int64_t, int64_t> value_span(const Node& n) const;
  bool extended(const Node& n, const std::array<int64_t, 4>& sizes);
  bool extended_by_cells(const Node& n, const std::array<int64_t, 4>& sizes);
  void emit(const Sets& sets, int64_t present);
  int64_t value_of(int32_t e) const { return layout_.original[3][static_cast<size_t>(e)]; }
  bool near_taken_value(const Node& n, int32_t c) const;
  bool join_values(Node& n) const;

  // tolerant_masks.cpp: the bitset form without area bounds or gap, on
  // words.
  bool explores_masks() const;
  static MaskNode masks_of_node(const Node& n);
  void explore_masks(MaskNode n, const Masks* parent_reach);
  bool refine_masks(MaskNode& n, bool same_taken, int64_t& present, bool& seed_first, const Masks* parent_reach,
                    Masks& counted);
  // The node's U + V and the sizes of U, U + V and the least sets below.
  struct MaskSizes {
    Masks reach{};
    std::array<int64_t, 4> taken{}, least{}, span{};
  };
  bool judge_left_out(const MaskNode& n, const MaskSizes& z, Masks& drop) const;
  bool judge_pairs(const MaskNode& n, const MaskSizes& z, bool judge_taken, int64_t& present, Masks& drop);
  void settle_candidates(const MaskNode& n, const MaskSizes& z, bool judge_taken, bool alive, Masks& drop);
  void move_before_seed(MaskNode& n, const Masks& drop) const;
  bool before_seed(const Masks& box, const uint64_t* plane23) const;
  using Planes = std::array<std::array<uint64_t, kPlaneWords>, 16>;
  void plane_of(size_t a, size_t b, const Masks& box, uint64_t* out) const;
  void make_plane_tables();
  void planes_of(const Masks& box, Planes& planes, Masks& made_of) const;
  bool close_masks(const MaskNode& n);
  bool absent_in_box(const Masks& box, const Planes& planes, int64_t& present);
  bool extended_leaf(const MaskNode& n);
  bool extended_masks(const MaskNode& n, const Masks& whole, const Planes& planes) const;
  bool sizes_allow_masks(const MaskNode& n) const;
  void emit_masks(const Masks& sets, int64_t present);

  // tolerant_refine.cpp
  bool refine(Node& n);
  void tally_tuples(Node& n);
  void tally_cells(const Node& n);
  TakenCounts faces_from_tuples(const Node& n, size_t dp, int32_t e);
  TakenCounts faces_from_cells(size_t dp, int32_t e);
  bool judge_taken(const Node& n, const NodeSizes& z, size_t dp, const TakenCounts& counts);
  bool settle(const Node& n, const NodeSizes& z);
  void remove_dropped(Node& n);
  void cap_sizes(const Node& n, const NodeSizes& z);
  bool area_reachable(const NodeSizes& z);
  int64_t largest_area(const AreaBound& b, size_t d, int32_t v, Step step) const;
  bool worth_entering(const AreaBound& b, const Node& n, size_t d, int32_t v, Step step) const;
  bool sizes_allow(const Node& n) const;
  int64_t needed_area(const Node& n) const;

  static bool full(const Sets& u) {
    return !u[0].empty() && !u[1].empty() && !u[2].empty() && !u[3].empty();
  }
  static int64_t taken(const Sets& u) { return size_of(u[0]) + size_of(u[1]) + size_of(u[2]) + size_of(u[3]); }

  Kind kind(size_t d, int32_t e) const {
    const uint64_t m = mark_[d][static_cast<size_t>(e)];
    return (m >> 2) == stamp_ ? static_cast<Kind>(m & 3) : kNone;
  }
  void mark(const Sets& sets, Kind k) {
    for (size_t d = 0; d < 4; ++d)
      for (int32_t e : sets[d]) mark_[d][static_cast<size_t>(e)] = (stamp_ << 2) | k;
  }
  static uint8_t pack(const std::array<Kind, 4>& k) {
    return static_cast<uint8_t>(k[0] | (k[1] << 2) | (k[2] << 4) | (k[3] << 6));
  }
  static Kind kind_in(unsigned code, size_t d) { return static_cast<Kind>((code >> (2 * d)) & 3); }

  // Groups the positions in n.tuples of the tuples whose packed kinds (in
  // kinds_, beside n.tuples) `keep` keeps by their elements of `sets` of
  // kind `which`, a tuple in as many groups as it has such elements:
  // bucket(d, e).
  template <typename Keep>
  void group(const Node& n, const Sets& sets, Kind which, Keep keep);
  std::span<const uint32_t> bucket(size_t d, int32_t e) const {
    const uint32_t slot = slot_[d][static_cast<size_t>(e)];
    return {bucket_.data() + bucket_first_[slot], bucket_first_[slot + 1] - bucket_first_[slot]};
  }

  // Bitset form: the masks of U, and of U + V, of the node being refined.
  static Masks masks_of(const Sets& sets);
  static Masks with(Masks box, size_t d, int32_t e) {
    box[d] = uint64_t{1} << static_cast<unsigned>(e);
    return box;
  }
  // The two dimensions other than p and q (p != q), ascending.
  static std::array<size_t, 2> other_pair(size_t p, size_t q) {
    std::array<size_t, 2> rest{};
    for (size_t d = 0, i = 0; d < 4; ++d)
      if (d != p && d != q) rest[i++] = d;
    return rest;
  }
  static size_t plane_at(size_t a, size_t b) { return a < b ? a * 4 + b : b * 4 + a; }
  // Fills `planes` with the planes of `box` for every pair of dimensions.
  void make_planes(const Masks& box, std::array<std::array<uint64_t, kPlaneWords>, 16>& planes) const;
  // Per dimension d, the other dimension whose set in `box` is the
  // smallest.
  static std::array<size_t, 4> fewest_besides(const Masks& box);

  const Layout& layout_;
  const TolerantCells* cells_;
  const std::atomic<uint64_t>* area_floor_;
  const std::atomic<bool>* const stop_;  // the run's stop flag, read at each node
  RecordOut* records_ = nullptr;
  std::array<int64_t, 4> minimum_{};
  const std::array<int64_t, 4> noise_;
  const std::array<int64_t, 4> max_;
  const int64_t min_area_;
  const int64_t gap_;
  const int shard_index_;
  const int shard_count_;
  // True when every concept holds a present tuple (some tolerance is below
  // the box its element lies in at the minimum sizes): the search then
  // starts from each present tuple, the first of its concepts.
  bool seeded_ = false;
  uint32_t seed_ = 0;
  // Per dimension, seeded: whether a concept whose first present tuple is
  // the seed can hold no element below the seed's there (see the header).
  std::array<bool, 4> below_seed_left_out_{};
  // Whether the bounds on the area (the minimum area, the floor) prune.
  bool area_bounded_ = false;
  // Seeded with the area bounded: elements that no wanted 4-set below
  // holds or is grown by leave V and S, which changes the branching; the
  // concepts of a seed are then held in found_ and handed over in the
  // order of the search without that pruning (by their paths in it, see
  // path_of), the output order.
  bool dropping_ = false;
  bool replaying_ = false;  // replay is walking: emit reports nothing
  struct Found {
    Sets sets;  // dense ids
    RecordSets record;
    uint64_t absent = 0;
  };
  std::vector<Found> found_;

  // Per element, indexed by dimension then dense id: its kind at the
  // current stamp, and scratch counters, all zero between uses.
  std::array<std::vector<uint64_t>, 4> mark_;
  uint64_t stamp_ = 0;
  std::array<std::vector<uint32_t>, 4> slot_;       // its bucket in group
  std::array<std::vector<int64_t>, 4> face_taken_;  // present tuples with an element of U, rest in U
  std::array<std::vector<int64_t>, 4> face_open_;   // the same, rest in U + V
  std::array<std::vector<int64_t>, 4> shortfall_;   // absent tuples forced against one dimension of U
  std::array<std::vector<int64_t>, 4> with_taken_;  // present tuples with U
  std::array<std::vector<int64_t>, 4> reach_;       // present tuples with U + V
  std::array<std::vector<int64_t>, 4> absent_;      // absent tuples of an element of U + V (close)
  std::array<std::vector<char>, 4> dropped_;
  // With the area bounded: per candidate, AreaBound::Candidate::pair
  // (kHuge between uses).
  std::array<std::vector<std::array<int64_t, 4>>, 4> pair_least_;
  std::array<std::vector<char>, 4> moved_;  // would bring a present tuple before the seed
  std::vector<uint32_t> bucket_first_;
  std::vector<uint32_t> bucket_;
  std::vector<uint32_t> bucket_at_;
  std::vector<uint8_t> kinds_;  // refine: the kinds of n.tuples' elements, two bits a dimension
  // Refine, bitset form: the masks of U, of U + V and of V + S, and the
  // planes of U and of U + V per pair of dimensions a < b (at a * 4 + b,
  // see TolerantCells::plane). Close puts L = U + V's planes in
  // reach_planes_.
  Masks taken_masks_{};
  Masks reach_masks_{};
  Masks outside_masks_{};
  std::array<size_t, 4> fewest_taken_{};  // fewest_besides of U's masks
  std::array<size_t, 4> fewest_reach_{};  // of U + V's (close: of L's)
  std::array<std::array<uint64_t, kPlaneWords>, 16> taken_planes_{};
  std::array<std::array<uint64_t, kPlaneWords>, 16> reach_planes_{};
  std::array<int64_t, 64> sums_{};  // TolerantCells::sums' output, by element
  // Refine: per dimension, the least present tuples in U + V of an element
  // of U, plus its tolerance (an upper bound on the box of the others).
  std::array<int64_t, 4> taken_capacity_{};
  // Refine, with the area bounded: per dimension d, the present tuples
  // whose other three elements lie in U and whose element of d lies in
  // U + V (summed over the triples of U's elements of the other three).
  std::array<int64_t, 4> rows_{};
  std::vector<int64_t> capacities_;  // trim_seed's scratch
  AreaBound bound_;                  // refine, with the area bounded
  // Refine, with the area bounded: the needed area read once for the node,
  // and per dimension the most elements an accepted 4-set below can hold
  // by the capacities of U's elements of the other dimensions.
  int64_t needed_ = 0;
  std::array<int64_t, 4> size_cap_{};
  // Refine, with the area bounded: for dimensions p != q, the least over
  // e of U_p and f of U_q of their present tuples with the other two
  // dimensions in U + V, plus the lesser of their tolerances: a bound on
  // the product of the other two sets' sizes of an accepted 4-set below.
  std::array<std::array<int64_t, 4>, 4> pair_capacity_{};
  // Refine, with the area bounded: the candidates that no wanted 4-set
  // below holds, marked with the round of the refine that found them.
  std::array<std::vector<uint64_t>, 4> dead_;
  uint64_t round_ = 0;

  // The bitset form on words (no area bound, no gap, a processor that
  // counts bits in one instruction where it is x86-64): whether it runs, each ordered
  // pair of dimensions' rows, and scratch per element (zero between uses
  // but for absent_in_whole_, written before it is read).
  bool mask_form_ = false;
  bool small_planes_ = false;  // every plane of at most 128 bits
  bool wide_pairs_ = false;    // judge_pairs counts rows of two words four at a time
  // With small planes, per pair of dimensions a < b (at plane_at(a, b)) of
  // a plane over r x s (the other two, r < s): for each eight elements of
  // r and each byte of a set of them, the plane's rows of those elements
  // (256 entries of two words per eight elements), and the plane's first
  // bit of each row: its product with a set of s repeats that set in every
  // row (see plane_of).
  std::array<std::vector<uint64_t>, 16> outer_rows_;
  std::array<std::array<uint64_t, 2>, 16> row_starts_{};
  std::array<std::array<TolerantCells::PairRows, 4>, 4> pair_rows_{};
  static constexpr size_t kMaskElements = 64;  // the most elements of a dimension in this form
  std::array<std::array<int64_t, kMaskElements>, 4> shortfall_sum_{};
  std::array<std::array<int64_t, kMaskElements>, 4> with_taken_sum_{};
  std::array<std::array<int64_t, kMaskElements>, 4> absent_in_whole_{};
  // The boxes whose planes reach_planes_ and taken_planes_ hold (the word
  // form only writes them through planes_of).
  Masks planes_box_{};
  Masks taken_box_{};

  int64_t present_ = 0;
  bool seed_first_ = false;  // refine: the seed is U's first present tuple
  RecordSets record_;
  uint64_t concepts_ = 0;
  uint64_t nodes_ = 0;
  uint64_t pieces_ = 0;
};

template <typename Keep>
void Search::group(const Node& n, const Sets& sets, Kind which, Keep keep) {
  uint32_t slots = 0;
  for (size_t d = 0; d < 4; ++d)
    for (int32_t e : sets[d]) slot_[d][static_cast<size_t>(e)] = slots++;
  bucket_first_.assign(slots + 1, 0);
  const auto each = [&](auto take) {
    for (uint32_t at = 0; at < n.tuples.size(); ++at) {
      const unsigned code = kinds_[at];
      if (!keep(code)) continue;
      const Tuple& t = n.tuples[at].tuple;
      for (size_t d = 0; d < 4; ++d)
        if (kind_in(code, d) == which) take(slot_[d][static_cast<size_t>(t[d])], at);
    }
  };
  each([&](uint32_t slot, uint32_t) { ++bucket_first_[slot + 1]; });
  for (size_t i = 0; i < slots; ++i) bucket_first_[i + 1] += bucket_first_[i];
  bucket_.resize(bucket_first_[slots]);
  bucket_at_.assign(bucket_first_.begin(), bucket_first_.end() - 1);
  each([&](uint32_t slot, uint32_t at) { bucket_[bucket_at_[slot]++] = at; });
}

}  // namespace quadmine_closed::tolerant

#endif  // QUADMINE_CLOSED_INTERNALS_TOLERANT_NODE_H_
