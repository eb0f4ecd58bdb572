#ifndef QUADMINE_CLOSED_CLOSED_MINER_H_
#define QUADMINE_CLOSED_CLOSED_MINER_H_

// The exact mode: every closed 4-set of a 4-ary relation.
//
// Contract. The base is a relation over four dimensions (user, tag,
// resource, value); a repeated quadruple counts once and line order does not
// matter. A concept is a 4-set U x T x R x D contained in the relation with
// |U| >= minimum.users, |T| >= minimum.tags, |R| >= minimum.resources and
// |D| >= minimum.values, to which no user, tag, resource or value can be
// added while it stays inside the relation. Each concept is handed to the
// sink exactly once, each of its four sets in ascending order.
//
// Algorithm: nested closed-set enumeration, the n-ary generalisation of
// Close-by-One (Kuznetsov; Outrata and Vychodil) in the manner of TRIAS
// (Jaeschke et al.) but over four dimensions.
//
//   0. Relabel each dimension densely, keeping the order of the original
//      identifiers, drop repeated quadruples, then repeatedly remove every
//      element whose number of quadruples is below the product of the other
//      three minimum sizes: no concept can hold such an element, since a
//      concept holding it holds at least that many quadruples through it.
//   1. Name the dimensions a, b, c, d: (a, b) is the pair of dimensions
//      with the fewest distinct pairs in the relation (the units of step 2
//      are boxes of that projection, so it has the fewest), each pair
//      ordered by descending minimum size (see choose_roles in
//      relation.h). Group the quadruples into
//      triples (b, c, d), each with its set of a-elements. Close-by-One over
//      the a-elements, with the triples as objects, enumerates every closed
//      set A (every intersection of some triples' a-sets) once, together with
//      R_A, the triples whose a-set contains A.
//   2. For each A, the pairs (c, d) of R_A, each with its set of b-elements;
//      Close-by-One over the b-elements enumerates every closed set B once,
//      with R_AB, the pairs whose b-set contains B.
//   3. For each (A, B), R_AB is a binary relation between c and d: Close-by-
//      One enumerates its formal concepts (C, D), i.e. C x D inside R_AB with
//      C and D both maximal (on words when both sides have at most 64
//      elements, on bitset columns when the smaller side's other side has
//      at most a few thousand elements).
//   4. (A, B, C, D) is reported only if B is all the b-elements that every
//      pair of C x D has in R_A, and A is all the a-elements that every
//      triple of B x C x D has (with at most 64 a- and b-elements in all,
//      one word per pair of R_AB holds both).
//
// Why it is correct. Take a closed 4-set (A, B, C, D). A is the intersection
// of the a-sets of the triples of B x C x D (otherwise an a-element could be
// added), so step 1 meets A. B is likewise the intersection of the b-sets in
// R_A of the pairs of C x D, so step 2 meets (A, B) and (C, D) lies in R_AB.
// C and D are maximal in the whole relation, hence in R_AB, so (C, D) is a
// concept of R_AB met by step 3, and step 4 accepts it. Conversely, what step
// 4 accepts is a box of the relation (every pair of C x D is in R_AB, so
// every quadruple is present) maximal in c and d (step 3) and in b and a
// (step 4): closed. Each of steps 1 to 3 meets each of its closed sets once
// (the Close-by-One canonicity test), and A, B are functions of the concept
// (the intersections above), so no concept is reported twice.
//
// Pruning by the minimum sizes. In steps 1 and 2 every extent is peeled: the
// triples (pairs) holding an element that occurs in fewer of them than the
// other minimum sizes demand are removed, to a fixpoint. A box reaching the
// minimum sizes survives peeling whole, peeling is monotone and idempotent,
// so "shared a-elements of the peeled extent" is still a closure operator:
// Close-by-One enumerates its closed sets, A of every concept among them
// (its closure is squeezed between A and the intersection over the box), and
// subtrees whose peeled extent is empty are never entered. Step 3 skips
// extents with fewer elements than the minimum.
//
// Pruning by step 4. A subtree of step 2 whose pairs' triples all hold an
// a-element outside A, or of step 3 whose objects' pairs all hold an a- or
// b-element outside A and B (where those fit in a word), holds only boxes
// that step 4 would refuse, since its boxes only shrink: it is left.
//
// Size and area bounds (ConceptConstraints). A maximum size or a minimum
// area keeps the concepts within it, in the same order; they are still
// the closed 4-sets of the whole relation. The bounds prune the search:
// A, B and step 3's intent only grow down their trees, so a subtree is
// left once one passes its maximum size, and a subtree whose reachable
// area (bounded from the sizes of its items, see concept_bounds.h) is
// below the minimum is left too; what remains is filtered.
//
// Top K. With `top` = K, the K concepts of largest area, ties going to the
// earlier in the output order, come in the output order, once the search
// is over (held meanwhile, so memory grows with K). The search reads the
// K-th area found so far and leaves the parts that cannot beat it; which
// parts depends on timing, never the result.
//
// Output order. The concepts come in the order of the depth-first search:
// by the order step 1 meets A (Close-by-One order over the a-elements'
// dense identifiers), then by the order step 2 meets B, then the order step 3
// meets (C, D). It depends on the base and the minimum sizes only, never on
// the number of threads or on line order.
//
// Projected parts. Shard K of N of the exact mode owns a run of the root's
// children of step 1, consecutive in search order: the root's children
// are the a-elements that some but not every triple of the root's reduced
// extent holds, and part K takes those whose weight before them lies in
// [W (K - 1) / N, W K / N) of the whole weight W, a child weighing the
// triples that hold it times 1 + the bits of the number of children after
// it (part_relation.cpp); part 1 also owns the root's own outer set. Every
// closed set of the subtree of child j holds j, so its extent, and every
// extent below it, is made of triples holding j: the part keeps only the
// triples of the root's reduced extent that hold an owned child (all of
// them when it owns the root and the root's outer set reaches the minimum
// size of a), each with its whole a-set, and searches those subtrees
// exactly as one run does. For that, the part reduces the whole base,
// chooses the roles and numbers the elements as one run does (it reads
// the base twice, holding 8 bytes a record meanwhile), then keeps its
// triples and lays them out with the whole run's dense ids and sizes, so
// that every step below the root's children meets the same extents and
// makes the same choices. The root's reduced extent and intent are the
// whole run's, computed from the reduced base. So the records of part K
// are those of its children's subtrees in the whole run's order, and
// parts 1 to N concatenated are the whole run's records in its order. A
// part's memory is then the larger of 8 bytes a record of the base and
// its own triples' relation. With size or area bounds each part keeps the
// whole run's concepts of its subtrees within them, in order; with
// `top` = K each part gives the K best of its own concepts, so the K
// best of the concatenated parts, ties going to the earlier, are the
// whole run's K best. With noise tolerance or contiguous values, or when
// the dense ids of the four dimensions need more than 64 bits, the parts
// each hold the whole base and divide the search as below.
//
// Shards and threads. The search of step 1 is cut into pieces: its root,
// then the subtree of each child of the root, numbered p = 0, 1, ... in
// search order, a subtree too large for one piece being cut again at its
// node. A subtree's size is guessed from its extent doubled for each
// attribute its search may still add (up to 16 doublings), and it is too
// large above 1/64 of the root's and 4,096: on a dense relation extents
// hardly shrink down the tree, and the work lies in its depth. The outer sets (the A of step 1 that reach their minimum size) of
// piece p are numbered n = p, p + 1, ... in search order within the piece.
// Every shard walks all of step 1 (cheap beside the rest), and shard K of N
// runs the outer sets of fewer than 4,096 triples with n mod N equal to K-1,
// whole. Of each larger outer set, every shard walks the top of step 2 (its
// nodes of 1,024 pairs or more); the items below it, the units (A, B) met
// there (or, for a unit of 4,096 pairs or more, the pieces its step 3 is
// cut into, see below) and the subtrees under them (each with its units),
// numbered k = 0, 1, ... in search order, go to the shard with (n + k) mod
// N equal to K-1. These numbers depend on the search alone, so the N shards
// partition the concepts, only step 1, the top of step 2 and the cut of
// the large units of the large outer sets are repeated, and the large
// outer sets and units are spread over all shards. Since every shard
// repeats the cut, a shard's cut stops cutting after about 32 x N pieces
// a unit (the threads' after 4,096): enough to spread a unit, and the
// cut goes depth first, so the first subtrees, the heaviest, are cut
// finest.
//
// With several threads, consecutive pieces are gathered into tasks (up to
// 1/1,024 of the root's guessed size, so that the few pieces of a dense
// relation still make a task for every thread), and the
// threads run steps 1 to 4 of one task each; a large outer set that is a
// piece alone has the top of its step 2 searched by the calling thread
// instead, the units met there and the subtrees below gathered into tasks,
// and a unit of thousands of pairs has its step 3 cut into pieces (a node
// alone, or a node's subtree with what it inherits), a few levels deep where
// the subtrees are heavy, so that a unit holding most of a run is shared
// among the threads. The records of each task are buffered (and spilled to a
// temporary file past a bound) and handed to the sink in search order by the
// calling thread (when the sink offers a formatter, as its bytes, formatted
// by the thread that ran the task, so that the calling thread only writes
// them), with at most 256 tasks a thread in flight and 16 a thread
// waiting to start, so memory stays proportional to the base and the depth
// of the search, not to the number of concepts, and an extra thread costs
// a few MiB.
// Shards that divide the search by these numbers (the tolerant search and
// wide ids, see "Projected parts") each walk all of step 1 over the whole
// base. With size or area bounds the N shards partition the concepts
// within the bounds (the bounds change which outer sets and units are
// numbered, alike in every shard). With --top K each shard gives the K
// best of its own part: the K best of the whole run are among the union
// of the shards' results, but the K best of that union are not always the
// whole run's, since a tie between two shards cannot be told from their
// files.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quadmine_closed {

// One transaction: a fact of the relation.
struct Quadruple {
  int32_t user;
  int32_t tag;
  int32_t resource;
  int32_t value;
};

// The least number of elements of each dimension in a concept.
struct MinimumSizes {
  int64_t users = 1;
  int64_t tags = 1;
  int64_t resources = 1;
  int64_t values = 1;
};

// How far a mining run is, readable from any thread while it runs: the
// pieces of the search (see "Shards and threads"), known once the
// reduction is over and 0 before, and those finished. Pieces vary much in
// size, so the ratio is a rough guide. Once mining has returned, both are
// equal.
struct MiningProgress {
  std::atomic<uint64_t> pieces_total{0};
  std::atomic<uint64_t> pieces_done{0};
};

// Thrown when the temporary file holding a finished task's records cannot be
// read back: those records are lost, so the run must fail rather than
// report part of its result.
class TemporaryFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a concept must be beyond the minimum sizes, all off by default; the
// dimensions in the order users, tags, resources, values. With every field
// at its default the exact mode is the one described above.
struct ConceptConstraints {
  // Tolerated absent tuples: a 4-set is accepted when every element of each
  // dimension's set lies in at most noise[dimension] tuples of the box that
  // are missing from the relation. A concept is then an accepted 4-set
  // reaching the minimum sizes to which no element can be added with the
  // 4-set still accepted.
  std::array<int64_t, 4> noise{};
  // Largest set of each dimension in a concept; 0 for no bound. A bound
  // keeps the concepts within it, it does not make a smaller set maximal.
  std::array<int64_t, 4> max_sizes{};
  // Least area |U| x |T| x |R| x |D| of a concept; 0 for no bound.
  int64_t min_area = 0;
  // When above 0, only the `top` concepts of largest area, ties going to
  // the earlier in the output order, handed over in the output order; of a
  // shard, the `top` best of that shard's concepts.
  int64_t top = 0;
  // When 0 or more, the values are ordered numbers and a 4-set is accepted
  // only if no two neighbours of its sorted values lie more than `gap`
  // apart; maximality is taken among accepted 4-sets.
  int64_t gap = -1;

  bool tolerant() const { return noise != std::array<int64_t, 4>{} || gap >= 0; }
};

// Where a run may stop before its end, both off by default. A run that
// stops hands over the concepts it has handed to the sink so far, which
// are the first of the complete run's output order (see
// mine_closed_concepts), and says why in MiningStats::stopped.
struct MiningLimits {
  // When above 0, the run stops when a concept comes after this many: a
  // run of exactly this many concepts is complete.
  uint64_t max_concepts = 0;
  // When set, the run stops at this time (already past: at its first
  // concept). The search reads it between concepts, so a stretch of the
  // search that finds none runs to its next concept or its task's end
  // first.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  bool active() const { return max_concepts > 0 || deadline.has_value(); }
};

// Why a run ended before its end, if it did.
enum class StopCause {
  kNone,         // the run is complete
  kMaxConcepts,  // MiningLimits::max_concepts
  kTimeLimit,    // MiningLimits::deadline
};

struct MiningOptions {
  MinimumSizes minimum;
  ConceptConstraints constraints;
  MiningLimits limits;
  // Worker threads; 1 runs everything on the calling thread.
  int threads = 1;
  // This run is part shard_index of shard_count (1 <= index <= count): a
  // projected part (see "Projected parts") but with noise tolerance or
  // contiguous values.
  int shard_index = 1;
  int shard_count = 1;
  // With several threads, the int32 values of records that tasks waiting
  // for their turn keep in memory, all threads together, before the rest
  // goes to a temporary file (see ordered_tasks.h).
  size_t unit_buffer_values = size_t{4} << 20;
  // How the work of a large outer set, one of at least
  // `large_outer_triples` triples, is divided (see "Shards and threads"):
  // with several threads or shards, the subtrees of its step 2 with fewer
  // than `subtree_pairs` pairs below a node of more are handed out whole,
  // and a unit of at least `cut_unit_pairs` pairs has its step 3 cut, by
  // a shard into about `cut_pieces_per_shard` pieces a shard (every shard
  // repeats the cut, so it is kept to what spreads the unit evenly).
  // None changes the result; the parts of one sharded run must use the
  // same values.
  size_t large_outer_triples = size_t{1} << 12;
  size_t subtree_pairs = size_t{1} << 10;
  size_t cut_unit_pairs = size_t{1} << 12;
  size_t cut_pieces_per_shard = 32;
  // Step 2 leaves the units, and its subtrees, whose pairs can hold no
  // concept that step 4 keeps, in the outer sets whose pairs fill at most
  // 1/`barren_screen_share` of the grid of their c- and d-elements (1: in
  // every outer set, 0: in none; on a denser one the test seldom finds
  // any). It does not change the result.
  size_t barren_screen_share = 8;
  // When set, updated as the mining goes; must outlive the call.
  MiningProgress* progress = nullptr;
  // When set, the run's stop flag (false at the start, one flag a run), in
  // place of one of its own: the caller may raise it from any thread, and
  // every thread of the search then leaves within milliseconds (the
  // searches read it between their nodes), mine_closed_concepts throwing
  // MiningStopped; the run raises it itself at a limit or a failure, to
  // stop its own threads. Must outlive the call.
  std::atomic<bool>* stop = nullptr;
};

// Thrown by a sink that takes no more concepts, and by work that only
// makes concepts for it once its stop_flag() reads true: it ends the
// search, and mine_closed_concepts catches it when a limit of its own
// threw it.
class MiningStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the mining was stopped"; }
};

// Throws MiningStopped once `stop` (a run's stop flag, see
// MiningOptions::stop, or null) reads true: called by the searches between
// their nodes, so that every thread of a stopped or failed run leaves at
// once rather than at its next concept, which with --top or a dense base
// may be minutes away. Read without ordering: it only ends the work sooner.
inline void leave_if_stopped(const std::atomic<bool>* stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw MiningStopped();
}

// Turns concepts into the bytes a sink writes for them (the text of a
// result file), on any thread: with several threads, the threads of the
// search format their own concepts, so that the calling thread, which
// hands every concept over in order, only writes bytes.
class ConceptFormatter {
 public:
  virtual ~ConceptFormatter() = default;
  // Appends the bytes of one concept, its arguments as ConceptSink::take's,
  // to `out`. Called from several threads at once, so it must keep no
  // state of its own. May throw std::bad_alloc, which fails the run.
  virtual void format(std::span<const int32_t> users, std::span<const int32_t> tags,
                      std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent,
                      std::string& out) const = 0;
};

// Receives the concepts, one call per concept, from one thread at a time
// (the thread that called mine_closed_concepts). The four arrays hold original
// identifiers in ascending order and are valid only during the call;
// `absent` is the number of tuples of the box missing from the relation
// (always 0 without noise tolerance). An
// exception thrown by take stops the mining and reaches the caller of
// mine_closed_concepts once every worker thread has ended.
class ConceptSink {
 public:
  virtual ~ConceptSink() = default;
  virtual void take(std::span<const int32_t> users, std::span<const int32_t> tags,
                    std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) = 0;
  // A flag, readable from any thread, that reads true once take will
  // refuse every further concept by throwing MiningStopped: threads
  // working for the sink may then stop at once by throwing it too. The
  // search may raise it as well, when it fails or is left, to stop its
  // own threads; the sink is not called after that. The default, nullptr:
  // the sink never stops the mining that way.
  virtual std::atomic<bool>* stop_flag() { return nullptr; }
  // A sink that writes each concept as bytes may offer the formatter of
  // those bytes: the search may then, instead of calling take for a
  // concept, hand its formatted bytes to take_formatted, in the same order
  // and from the same thread as take, one call per concept. Asked once a
  // run, before the first concept; the formatter must stay valid until
  // mine_closed_concepts returns. The default, nullptr: every concept
  // comes through take.
  virtual const ConceptFormatter* formatter() { return nullptr; }
  // One concept as the bytes formatter()->format appended for it (valid
  // only during the call): must do what take does for that concept, and
  // may throw what take throws. Called only when formatter() is not null;
  // the default throws std::logic_error.
  virtual void take_formatted(std::string_view bytes);
};

// Counters for progress messages. Seconds are wall-clock.
struct MiningStats {
  uint64_t distinct_quadruples = 0;  // after dropping repeats
  uint64_t kept_quadruples = 0;      // after the reduction
  uint64_t concepts = 0;             // handed to the sink
  uint64_t nodes = 0;                // search nodes visited, all three levels
  uint64_t outer_nodes = 0;          // of them, step 1's (every shard visits them)
  uint64_t rejected = 0;             // step-3 concepts refused by step 4
  uint64_t units = 0;                // (A, B) units run by this shard
  double reduce_seconds = 0;         // relabelling and reduction
  double mine_seconds = 0;           // search and hand-over to the sink
  StopCause stopped = StopCause::kNone;  // why the run ended early, if it did
};

// Returns an empty string when `options` are valid, otherwise one sentence
// saying what is wrong (a minimum size below 1, threads below 1, or a shard
// index outside 1..shard_count, a negative tolerance, bound or area, a
// maximum size below its minimum size).
std::string check_mining_options(const MiningOptions& options);

// Hands every concept of `base` that belongs to the shard to `sink`, in the
// order described at the top of this file (a projected part: its records
// of the whole run, in that run's order; with noise tolerance or
// contiguous values: the search and order of tolerant_search.h), and
// returns the counters. At a limit of options.limits it stops and returns
// normally, with `stopped` set: the sink then has the first `concepts`
// concepts of the complete run's order (with --top: the best of the
// concepts met before the stop, in their order).
// An empty base gives no concept. Throws std::invalid_argument only when
// check_mining_options rejects `options`; std::bad_alloc when memory runs
// out; TemporaryFileError when spilled records cannot be read back;
// otherwise only what `sink` throws.
MiningStats mine_closed_concepts(const std::vector<Quadruple>& base, const MiningOptions& options,
                                 ConceptSink& sink);

// mine_closed_concepts taking the records over, for a caller that has no
// further use for them: the exact mode without noise or contiguous values
// gives their memory back while it lays out its relation, so that the
// records and the relation are never held whole together. `base` is left
// empty. Throws as above.
MiningStats mine_closed_concepts(std::vector<Quadruple>&& base, const MiningOptions& options, ConceptSink& sink);

// Walks every record of a base in order, handing each to `take`; each walk
// must give the same records. Throws what reading the base throws.
using RecordWalk = std::function<void(const std::function<void(const Quadruple&)>& take)>;

// mine_closed_concepts over the base that `walk` walks. A projected part
// (see "Projected parts") walks it twice and holds 8 bytes a record while
// it reduces the base, then only its own records; any other run walks it
// once into memory.
MiningStats mine_closed_concepts(const RecordWalk& walk, const MiningOptions& options, ConceptSink& sink);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_CLOSED_MINER_H_
