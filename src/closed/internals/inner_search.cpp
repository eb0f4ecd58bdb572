#include "closed/internals/inner_search.h"

#include <algorithm>
#include <bit>

#include "closed/internals/closed_set_search.h"

namespace quadmine_closed {

uint64_t new_unit_key() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void UnitRunner::number_elements(const Unit& unit) {
  const size_t count = unit.pair_ids.size();
  if (unit_c_.size() < count) {
    unit_c_.resize(count);
    unit_d_.resize(count);
  }
  // Plain pointers and counters in the loops: through the members, each
  // store would have the compiler read them all again.
  const Id* pair_ids = unit.pair_ids.data();
  const std::pair<Id, Id>* pairs = unit.pairs_of_a.pairs.data();
  Id* cs = c_room_.data();
  Id* ds = d_room_.data();
  Id* unit_c = unit_c_.data();
  Id* unit_d = unit_d_.data();
  Id* local_d = local_d_.data();
  // Pairs come by ascending (c, d), so the c-elements come ascending; the
  // d-elements, marked as bits, come ascending out of the words they
  // touched, without a sort nor a branch a pair.
  size_t num_c = 0;
  size_t num_d = 0;
  auto take_d_word = [&](size_t w, uint64_t bits) {
    for (; bits != 0; bits &= bits - 1) {
      const auto d = static_cast<Id>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
      local_d[d] = static_cast<Id>(num_d);
      ds[num_d++] = d;
    }
  };
  if (d_words_.size() == 1) {
    uint64_t d_word = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto [c, d] = pairs[pair_ids[i]];
      if (num_c == 0 || cs[num_c - 1] != c) cs[num_c++] = c;
      unit_c[i] = static_cast<Id>(num_c - 1);
      unit_d[i] = d;
      d_word |= uint64_t{1} << d;
    }
    take_d_word(0, d_word);
  } else {
    uint64_t* d_words = d_words_.data();
    size_t low = d_words_.size();
    size_t high = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto [c, d] = pairs[pair_ids[i]];
      if (num_c == 0 || cs[num_c - 1] != c) cs[num_c++] = c;
      unit_c[i] = static_cast<Id>(num_c - 1);
      unit_d[i] = d;
      d_words[d / 64] |= uint64_t{1} << (d % 64);
      low = std::min<size_t>(low, d / 64);
      high = std::max<size_t>(high, d / 64);
    }
    if (count > 0 && high - low >= 8 * count) {
      // Few pairs over a wide range of d-elements (a relation of many):
      // their d-elements sorted, rather than every word between walked.
      spread_d_.assign(unit_d, unit_d + count);
      std::sort(spread_d_.begin(), spread_d_.end());
      spread_d_.erase(std::unique(spread_d_.begin(), spread_d_.end()), spread_d_.end());
      for (const Id d : spread_d_) {
        local_d[d] = static_cast<Id>(num_d);
        ds[num_d++] = d;
        d_words[d / 64] = 0;
      }
    } else {
      for (size_t w = low; w <= high && w < d_words_.size(); ++w) {
        take_d_word(w, d_words[w]);
        d_words[w] = 0;
      }
    }
  }
  Id* local_c = local_c_.data();
  for (size_t i = 0; i < num_c; ++i) local_c[cs[i]] = static_cast<Id>(i);
  for (size_t i = 0; i < count; ++i) unit_d[i] = local_d[unit_d[i]];
  cs_ = {cs, num_c};
  ds_ = {ds, num_d};
}

void UnitRunner::index_pairs(const Unit& unit) {
  const size_t cells = cs_.size() * ds_.size();
  pairs_indexed_ = cells <= kMostPairCells;
  if (!pairs_indexed_) return;
  // Only the cells of the unit's pairs are ever read: the rest is left as
  // it is.
  if (pair_cells_ < cells) {
    pair_at_.reset();
    pair_cells_ = std::max(cells, std::min(2 * pair_cells_, kMostPairCells));
    pair_at_.reset(new Id[pair_cells_]);
  }
  const size_t count = unit.pair_ids.size();
  const size_t num_d = ds_.size();
  for (size_t i = 0; i < count; ++i) pair_at_[unit_c_[i] * num_d + unit_d_[i]] = unit.pair_ids[i];
}

Id UnitRunner::pair_of(const PairsOfA& pa, Id c, Id d) const {
  if (pairs_indexed_) return pair_at_[local_c_[c] * ds_.size() + local_d_[d]];
  return static_cast<Id>(pa.find_pair(c, d));
}

SparseContext UnitRunner::pair_context(const Unit& unit, bool c_objects) const {
  SparseContext context;
  context.num_attributes = static_cast<Id>(c_objects ? ds_.size() : cs_.size());
  const size_t num_objects = c_objects ? cs_.size() : ds_.size();
  const size_t count = unit.pair_ids.size();
  const Id* objects = c_objects ? unit_c_.data() : unit_d_.data();
  const Id* attributes = c_objects ? unit_d_.data() : unit_c_.data();
  std::vector<ItemIndex> start(num_objects + 1, 0);
  for (size_t i = 0; i < count; ++i) ++start[objects[i] + 1];
  for (size_t i = 0; i < num_objects; ++i) start[i + 1] += start[i];
  context.row_start.assign(start.begin(), start.end());
  context.items.resize(count);
  // Pairs come by ascending (c, d), so each row fills in ascending order.
  for (size_t i = 0; i < count; ++i) context.items[start[objects[i]]++] = attributes[i];
  return context;
}

uint64_t UnitRunner::prepare_object_masks(const Unit& unit, size_t num_objects, bool c_objects) {
  // With at most 64 b-elements, a b-element outside B that every pair of
  // some objects' rows holds would join every concept below them, which
  // step 4 would then refuse: such subtrees are not searched.
  // With step 4 on words, an a-element outside A does the same.
  const PairsOfA& pa = unit.pairs_of_a;
  if (pa.b_masks.empty()) return 0;
  object_masks_.assign(num_objects, ~uint64_t{0});
  const Id* objects = c_objects ? unit_c_.data() : unit_d_.data();
  const size_t count = unit.pair_ids.size();
  if (words_step_four_) {
    for (size_t i = 0; i < count; ++i) object_masks_[objects[i]] &= extension_word(pa, unit_c_[i], unit_d_[i]);
    return ~closed_word_;
  }
  uint64_t b_mask = 0;
  for (Id b : unit.b_set) b_mask |= uint64_t{1} << b;
  for (size_t i = 0; i < count; ++i) object_masks_[objects[i]] &= pa.b_masks[unit.pair_ids[i]];
  return ~b_mask;
}

void UnitRunner::prepare_step_four_words(const Unit& unit) {
  words_step_four_ = false;
  const PairsOfA& pa = unit.pairs_of_a;
  const size_t a_count = relation_.original[0].size();
  const size_t b_count = relation_.original[1].size();
  if (pa.b_masks.empty() || pa.a_masks.empty() || a_count + b_count > 64) return;
  b_bits_ = static_cast<unsigned>(b_count);
  uint64_t b_mask = 0;
  for (Id b : unit.b_set) b_mask |= uint64_t{1} << b;
  uint64_t a_mask = 0;
  for (Id a : pa.a_set) a_mask |= uint64_t{1} << a;
  const uint64_t all_a = a_count == 64 ? ~uint64_t{0} : (uint64_t{1} << a_count) - 1;
  closed_word_ = b_mask | (a_mask << b_bits_);
  if (pairs_indexed_) {
    const size_t cells = cs_.size() * ds_.size();
    if (extension_at_.size() < cells) extension_at_.resize(cells);
  } else if (extension_of_pair_.size() < pa.pairs.size()) {
    extension_of_pair_.resize(pa.pairs.size());
  }
  const size_t count = unit.pair_ids.size();
  const size_t num_d = ds_.size();
  for (size_t i = 0; i < count; ++i) {
    const Id p = unit.pair_ids[i];
    // The a-elements that every triple of B x {(c, d)} holds: those of all
    // the pair's triples when its b-set is B.
    uint64_t shared_a = pa.a_masks[p];
    if ((pa.b_masks[p] & ~b_mask) != 0) {
      shared_a = all_a;
      const auto row = pa.b_sets.row(p);
      const size_t first_item = pa.b_sets.row_start[p];
      const uint64_t* item_a = pa.item_a_masks.data() + first_item;
      // Without a branch: a triple whose b-element is outside B adds all ones.
      for (size_t k = 0; k < row.size(); ++k) shared_a &= item_a[k] | (((b_mask >> row[k]) & 1) - 1);
    }
    const uint64_t word = pa.b_masks[p] | (shared_a << b_bits_);
    if (pairs_indexed_) {
      extension_at_[unit_c_[i] * num_d + unit_d_[i]] = word;
    } else {
      extension_of_pair_[p] = word;
    }
  }
  words_step_four_ = true;
}

bool UnitRunner::maximal_by_words(const PairsOfA& pa, const IdVector& extent, const IdVector& intent) const {
  // Every pair of the box lies in R_AB, so its word holds closed_word_:
  // the box is closed once their common bits come down to it.
  uint64_t shared = ~uint64_t{0};
  for (Id x : extent) {
    for (Id y : intent) {
      shared &= c_objects_ ? extension_word(pa, x, y) : extension_word(pa, y, x);
      if (shared == closed_word_) return true;
    }
  }
  return false;
}

bool UnitRunner::prepare(const Unit& unit) {
  if (unit.key != 0 && unit.key == prepared_key_) return on_bitsets_;
  // Until this one is set up whole, no unit is (a throw may leave it half).
  prepared_key_ = 0;
  const PairsOfA& pa = unit.pairs_of_a;
  number_elements(unit);
  // Fewer attributes mean fewer failed canonicity tests: the smaller side
  // is the attribute side.
  c_objects_ = ds_.size() <= cs_.size();
  const size_t num_objects = c_objects_ ? cs_.size() : ds_.size();
  const size_t num_attributes = c_objects_ ? ds_.size() : cs_.size();
  // A unit that is never cut and fits in words needs no sparse context.
  on_words_ = unit.pair_ids.size() < cut_pairs_ && WordConceptSearch::fits(num_objects, num_attributes);
  if (on_words_) {
    word_search_.reset(num_objects, num_attributes);
    const Id* objects = c_objects_ ? unit_c_.data() : unit_d_.data();
    const Id* attributes = c_objects_ ? unit_d_.data() : unit_c_.data();
    const size_t count = unit.pair_ids.size();
    for (size_t i = 0; i < count; ++i) word_search_.add(objects[i], attributes[i]);
  } else {
    context_ = pair_context(unit, c_objects_);
  }
  index_pairs(unit);
  prepare_step_four_words(unit);
  min_objects_ = relation_.minimum[c_objects_ ? 2 : 3];
  min_attributes_ = relation_.minimum[c_objects_ ? 3 : 2];
  bounded_ = bounds_.active();
  if (bounded_) {
    unit_factor_ = saturating_product(pa.a_set.size(), unit.b_set.size());
    max_objects_ = bounds_.max_size(c_objects_ ? 2 : 3);
    max_attributes_ = bounds_.max_size(c_objects_ ? 3 : 2);
    row_sizes_.resize(num_objects);
    for (Id x = 0; x < num_objects; ++x) {
      row_sizes_[x] = on_words_ ? static_cast<uint64_t>(std::popcount(word_search_.row(x))) : context_.row(x).size();
    }
  }
  on_bitsets_ = !on_words_ && BitsetConceptSearch::fits(num_objects, num_attributes);
  if (on_bitsets_) bitset_search_.reset(context_);
  if (on_bitsets_ || on_words_) outside_b_ = prepare_object_masks(unit, num_objects, c_objects_);
  prepared_key_ = unit.key;
  return on_bitsets_;
}

size_t UnitRunner::cut(const Unit& unit, std::vector<UnitPiece>& pieces, bool with_floor, size_t most_pieces,
                       const std::function<bool()>& keep) {
  pieces.clear();
  if (unit.pair_ids.size() < cut_pairs_ || !prepare(unit)) return 0;
  // A piece that is not kept is never made: a shard keeps one piece in N.
  struct Take {
    std::vector<UnitPiece>& pieces;
    const std::function<bool()>& keep;
    size_t offered = 0;
    bool wants_next() {
      ++offered;
      return !keep || keep();
    }
    void operator()(UnitPiece&& piece) { pieces.push_back(std::move(piece)); }
  } take{pieces, keep};
  const size_t root_weight = context_.num_objects() * context_.num_attributes;
  with_floor_ = with_floor;
  bitset_search_.cut(static_cast<size_t>(min_objects_), root_weight / kCutShare, most_pieces, take, &object_masks_,
                     outside_b_, bounded_ ? this : nullptr);
  with_floor_ = true;
  return take.offered;
}

void UnitRunner::run(const Unit& unit, RecordOut& out, MiningStats& stats,
                     std::span<const UnitPiece> pieces) {
  leave_if_stopped(stop_);
  const PairsOfA& pa = unit.pairs_of_a;
  const bool on_bitsets = prepare(unit);
  const bool c_objects = c_objects_;
  const int64_t min_attributes = min_attributes_;
  struct Reduce {
    UnitRunner& runner;
    int64_t min_objects;
    bool bounded;
    IdVector operator()(IdVector&& extent) const {
      if (static_cast<int64_t>(extent.size()) < min_objects) extent.clear();
      return std::move(extent);
    }
    bool viable(const IdVector& extent, const IdVector& intent) const {
      return !bounded || runner.viable(extent, intent.size());
    }
  } reduce{*this, min_objects_, bounded_};
  auto& record = record_;
  auto visit = [&](const IdVector& extent, const IdVector& intent) {
    // With bounds (--top), step 3 may visit long without a record; without,
    // the records (and the unit's start) are stop points enough, and a read
    // of the flag at every node cost 1 % of a run's time.
    if (bounded_) leave_if_stopped(stop_);
    if (static_cast<int64_t>(intent.size()) < min_attributes) return;
    if (bounded_ && !bounds_.wanted({pa.a_set.size(), unit.b_set.size(), c_objects ? extent.size() : intent.size(),
                                     c_objects ? intent.size() : extent.size()},
                                    true)) {
      return;
    }
    if (words_step_four_ && !maximal_by_words(pa, extent, intent)) {
      ++stats.rejected;
      return;
    }
    const IdVector& c_local = c_objects ? extent : intent;
    const IdVector& d_local = c_objects ? intent : extent;
    if (!words_step_four_) {
      if (!maximal(pa, unit.b_set, c_local, d_local)) {
        ++stats.rejected;
        return;
      }
    }
    // C and D straight from the local ids, without a copy in c_set_ and
    // d_set_ (which only step 4 on sorted sets reads).
    auto put = [&](size_t role, const IdVector& ids, std::span<const Id> through) {
      auto& target = record[static_cast<size_t>(relation_.dimension_of_role[role])];
      const std::vector<int32_t>& original = relation_.original[role];
      target.clear();
      for (Id x : ids) target.push_back(original[through.empty() ? x : through[x]]);
    };
    put(0, pa.a_set, {});
    put(1, unit.b_set, {});
    put(2, c_local, cs_);
    put(3, d_local, ds_);
    ++stats.concepts;
    out.put(record);
  };
  SubtreeTest* test = bounded_ ? this : nullptr;
  const auto min_objects = static_cast<size_t>(min_objects_);
  if (on_words_) {
    word_search_.run(min_objects, visit, stats.nodes, &object_masks_, outside_b_, test);
  } else if (!on_bitsets) {
    search_closed_sets(context_, reduce, visit, stats.nodes);
  } else if (pieces.empty()) {
    bitset_search_.run(min_objects, visit, stats.nodes, &object_masks_, outside_b_, test);
  } else {
    for (const auto& piece : pieces) {
      bitset_search_.run_piece(piece, min_objects, visit, stats.nodes, &object_masks_, outside_b_, test);
    }
  }
}

bool UnitRunner::viable(std::span<const Id> extent, size_t intent_size) {
  if (intent_size > max_attributes_) return false;
  const uint64_t needed = bounds_.needed_area(with_floor_);
  if (needed <= 1) return true;
  for (Id x : extent) area_.add(row_sizes_[x]);
  return saturating_product(unit_factor_, area_.take(max_attributes_, max_objects_)) >= needed;
}

bool UnitRunner::maximal(const PairsOfA& pa, const IdVector& b_set, const IdVector& c_local,
                         const IdVector& d_local) {
  c_set_.clear();
  d_set_.clear();
  for (Id x : c_local) c_set_.push_back(cs_[x]);
  for (Id x : d_local) d_set_.push_back(ds_[x]);
  // Both intersections mostly reach their least possible size within the
  // first few rows: the box's pairs are looked up only as far as needed.
  shared_.clear();
  bool first = true;
  if (!pa.b_masks.empty()) {
    uint64_t b_mask = 0;
    for (Id b : b_set) b_mask |= uint64_t{1} << b;
    uint64_t shared = ~uint64_t{0};
    for (Id c : c_set_) {
      for (Id d : d_set_) {
        shared &= pa.b_masks[pair_of(pa, c, d)];
        if (shared == b_mask) goto b_done;
      }
    }
    return false;
  }
  for (Id c : c_set_) {
    for (Id d : d_set_) {
      auto row = pa.b_sets.row(pair_of(pa, c, d));
      if (first) {
        shared_.assign(row.begin(), row.end());
        first = false;
      } else {
        intersect_in_place(shared_, row);
      }
      if (shared_.size() == b_set.size()) goto b_done;
    }
  }
  return false;
b_done:
  // Every b-element of B is in the b-set of every pair of the box, so each
  // triple of B x C x D is an item of its pair's row.
  first = true;
  for (Id c : c_set_) {
    for (Id d : d_set_) {
      const Id p = pair_of(pa, c, d);
      auto row = pa.b_sets.row(p);
      auto from = row.begin();
      for (Id b : b_set) {
        from = std::lower_bound(from, row.end(), b);
        const size_t item = pa.b_sets.row_start[p] + static_cast<size_t>(from - row.begin());
        auto a_row = relation_.a_sets.row(pa.triple_of_item[item]);
        if (first) {
          shared_.assign(a_row.begin(), a_row.end());
          first = false;
        } else {
          intersect_in_place(shared_, a_row);
        }
        if (shared_.size() == pa.a_set.size()) return true;
      }
    }
  }
  return false;
}


void InnerMiner::mine(uint64_t number, bool split_units, const IdVector& triples, const IdVector& a_set,
                      RecordOut& out, MiningStats& stats) {
  const PairsOfA pairs = build_pairs(relation_, triples, a_set, barren_screen_share_);
  search_units(number, split_units, pairs, stats,
               [&](const IdVector& pair_ids, const IdVector& b_set, std::vector<UnitPiece>&& pieces,
                   uint64_t unit_key) { runner_.run(Unit{pairs, b_set, pair_ids, unit_key}, out, stats, pieces);
               });
}

IdVector InnerMiner::PairReduce::operator()(IdVector&& pair_ids) const {
  leave_if_stopped(miner.stop_);
  if (pair_ids.size() < miner.min_cd_) return IdVector{};
  return miner.pair_peeler_.peel(std::move(pair_ids), [&](Id p) {
    return std::array<Id, 2>{pairs.pairs[p].first, pairs.pairs[p].second};
  });
}

bool InnerMiner::PairReduce::viable(const IdVector& pair_ids, const IdVector& b_set) const {
  return miner.viable(pairs, pair_ids, b_set, with_floor);
}

bool InnerMiner::PairReduce::searches_below(const IdVector& pair_ids, const IdVector& b_set, Id first) const {
  miner.node_barren_ = false;
  if (!pairs.screen_units) return true;
  uint64_t b_mask = 0;
  for (Id b : b_set) b_mask |= uint64_t{1} << b;
  const uint64_t below_first = first >= 64 ? ~uint64_t{0} : (uint64_t{1} << first) - 1;
  const BarrenUnitTest::Avoidance found =
      miner.barren_test_.may_avoid(pairs.pairs, pairs.b_masks, pair_ids, ~b_mask, ~b_mask & below_first);
  // A large unit is seldom barren, and may be cut before it is run: only
  // small ones are left.
  miner.node_barren_ = !found.outside && pair_ids.size() < miner.cut_unit_pairs_;
  return found.fewer;
}

bool InnerMiner::unit_wanted(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set) {
  if (static_cast<int64_t>(b_set.size()) < relation_.minimum[1]) return false;
  if (!bounds_.active()) return true;
  // Every concept of the unit has this A and B, and C x D inside its pairs.
  const uint64_t needed = bounds_.needed_area(true);
  return needed <= 1 ||
         saturating_product(saturating_product(pairs.a_set.size(), b_set.size()), box_cap(pairs, pair_ids)) >= needed;
}

void InnerMiner::search_units(uint64_t number, bool split_units, const PairsOfA& pairs, MiningStats& stats,
                              const UnitTake& take, const SubtreeTake& take_subtree) {
  // Where the shards share the outer set, the floor (which differs between
  // shards and with timing) must not change what is met and numbered.
  const bool numbered = split_units && shards_ > 1;
  PairReduce reduce_b{*this, pairs, !numbered};
  // Numbered, the units met at the top of the search and the subtrees
  // below it are the items that the shards share; a subtree's units go
  // with it.
  // A large unit can be most of a run: its pieces are items of their own.
  uint64_t item = number;
  bool in_owned_subtree = false;
  std::vector<UnitPiece> pieces;
  uint64_t unit_key = 0;
  // The unit cut here is set up for its run too, when that is on this
  // miner.
  auto claim_pieces = [&](const IdVector& pair_ids, const IdVector& b_set) {
    unit_key = new_unit_key();
    const size_t cut = runner_.cut(Unit{pairs, b_set, pair_ids, unit_key}, pieces, false, shard_cut_pieces_,
                                   [&] { return item++ % shards_ == shard_; });
    if (cut == 0) return item++ % shards_ == shard_;
    return !pieces.empty();
  };
  auto visit_b = [&](const IdVector& pair_ids, const IdVector& b_set) {
    const bool barren = std::exchange(node_barren_, false);
    if (static_cast<int64_t>(b_set.size()) < relation_.minimum[1]) return;
    pieces.clear();
    unit_key = 0;
    if (numbered && !in_owned_subtree && !claim_pieces(pair_ids, b_set)) return;
    if (barren || !unit_wanted(pairs, pair_ids, b_set)) return;
    ++stats.units;
    take(pair_ids, b_set, std::move(pieces), unit_key);
  };
  if (!take_subtree && !numbered) {
    search_closed_sets(pairs.b_sets, reduce_b, visit_b, stats.nodes, &b_counts_);
    return;
  }
  // Only the nodes of many pairs are searched here; each subtree below
  // them goes whole, in its place in search order, to `take_subtree`, or,
  // numbered, to the shard that owns it.
  ClosedSetSearch search(pairs.b_sets, reduce_b, visit_b, stats.nodes, &b_counts_);
  IdVector root_extent;
  IdVector root_intent;
  if (!search.root(root_extent, root_intent)) return;
  auto walk = [&](auto& self, const IdVector& extent, IdVector&& intent, Id first) -> void {
    ++stats.nodes;
    visit_b(extent, intent);
    auto shared_intent = std::make_shared<const IdVector>(std::move(intent));
    search.for_each_child(extent, first, [&](Id j, IdVector&& bucket) {
      if (bucket.size() < subtree_pairs_) {
        if (!numbered) {
          take_subtree(shared_intent, j, std::move(bucket));
        } else if (item++ % shards_ == shard_) {
          in_owned_subtree = true;
          search.explore_child(*shared_intent, j, std::move(bucket));
          in_owned_subtree = false;
        }
        return;
      }
      IdVector child;
      IdVector closure;
      if (search.close_child(*shared_intent, j, std::move(bucket), child, closure)) {
        self(self, child, std::move(closure), j + 1);
      }
    });
  };
  walk(walk, root_extent, std::move(root_intent), 0);
}

void InnerMiner::run_subtrees(const PairsOfA& pairs, std::span<StepTwoSubtree> subtrees, RecordOut& out,
                              MiningStats& stats) {
  PairReduce reduce_b{*this, pairs, true};
  auto visit_b = [&](const IdVector& pair_ids, const IdVector& b_set) {
    if (std::exchange(node_barren_, false) || !unit_wanted(pairs, pair_ids, b_set)) return;
    ++stats.units;
    runner_.run(Unit{pairs, b_set, pair_ids}, out, stats);
  };
  ClosedSetSearch search(pairs.b_sets, reduce_b, visit_b, stats.nodes, &b_counts_);
  for (StepTwoSubtree& subtree : subtrees) {
    search.explore_child(*subtree.parent_intent, subtree.attribute, std::move(subtree.extent));
  }
}

bool InnerMiner::viable(const PairsOfA& pairs, const IdVector& pair_ids, const IdVector& b_set, bool with_floor) {
  if (!pairs.a_masks.empty()) {
    uint64_t shared = ~uint64_t{0};
    for (auto p = pair_ids.begin(); p != pair_ids.end() && shared != pairs.a_word; ++p) shared &= pairs.a_masks[*p];
    if (shared != pairs.a_word) return false;
  }
  if (!bounds_.active()) return true;
  if (b_set.size() > bounds_.max_size(1)) return false;
  const uint64_t needed = bounds_.needed_area(with_floor);
  if (needed <= 1) return true;
  for (Id p : pair_ids) area_.add(pairs.b_sets.row(p).size());
  const uint64_t bcd = area_.take(bounds_.max_size(1), box_cap(pairs, pair_ids));
  return saturating_product(pairs.a_set.size(), bcd) >= needed;
}

uint64_t InnerMiner::box_cap(const PairsOfA& pairs, const IdVector& pair_ids) {
  const uint64_t all = pair_ids.size();
  if (bounds_.max_size(2) == kUnbounded && bounds_.max_size(3) == kUnbounded) return all;
  for (DistinctCounter& c : cd_counters_) c.start();
  for (Id p : pair_ids) {
    cd_counters_[0].add(pairs.pairs[p].first);
    cd_counters_[1].add(pairs.pairs[p].second);
  }
  return std::min(all, saturating_product(std::min(cd_counters_[0].count(), bounds_.max_size(2)),
                                          std::min(cd_counters_[1].count(), bounds_.max_size(3))));
}

}  // namespace quadmine_closed
