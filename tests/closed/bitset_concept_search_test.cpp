// The bitset search against the sparse Close-by-One kept as the plain
// one: the same concepts in the same order, on random contexts of every
// shape the units give, with and without a minimum extent size; the
// search cut into pieces against the whole; and the word search against
// the bitset search.

#include "closed/internals/bitset_concept_search.h"
#include "closed/internals/closed_set_search.h"
#include "closed/internals/word_concept_search.h"

#include <gtest/gtest.h>

#include <random>
#include <span>
#include <utility>
#include <vector>

namespace {

using quadmine_closed::BitsetConceptSearch;
using quadmine_closed::WordConceptSearch;
using quadmine_closed::IdVector;
using quadmine_closed::SparseContext;

using Concept = std::pair<IdVector, IdVector>;

// The shape of a random context.
struct Shape {
  size_t objects;
  quadmine_closed::Id attributes;
  double density;
};

SparseContext random_context(std::mt19937& rng, size_t objects, quadmine_closed::Id attributes, double density) {
  std::bernoulli_distribution has(density);
  SparseContext context;
  context.num_attributes = attributes;
  for (size_t x = 0; x < objects; ++x) {
    for (quadmine_closed::Id a = 0; a < attributes; ++a) {
      if (has(rng)) context.items.push_back(a);
    }
    context.row_start.push_back(static_cast<quadmine_closed::ItemIndex>(context.items.size()));
  }
  return context;
}

std::vector<Concept> sparse_concepts(const SparseContext& context, size_t min_objects) {
  std::vector<Concept> found;
  auto reduce = [&](IdVector&& extent) {
    if (extent.size() < min_objects) extent.clear();
    return std::move(extent);
  };
  auto visit = [&](const IdVector& extent, const IdVector& intent) { found.emplace_back(extent, intent); };
  uint64_t nodes = 0;
  quadmine_closed::search_closed_sets(context, reduce, visit, nodes);
  return found;
}

std::vector<Concept> bitset_concepts(BitsetConceptSearch& search, const SparseContext& context, size_t min_objects) {
  std::vector<Concept> found;
  auto visit = [&](const IdVector& extent, const IdVector& intent) { found.emplace_back(extent, intent); };
  uint64_t nodes = 0;
  search.reset(context);
  search.run(min_objects, visit, nodes);
  EXPECT_EQ(nodes, found.size());
  return found;
}

TEST(BitsetConceptSearchTest, SameConceptsInTheSameOrderAsTheSparseSearch) {
  const Shape shapes[] = {
      {.objects = 1, .attributes = 1, .density = 1.0},    {.objects = 5, .attributes = 3, .density = 0.5},
      {.objects = 63, .attributes = 8, .density = 0.6},   {.objects = 64, .attributes = 12, .density = 0.5},
      {.objects = 65, .attributes = 30, .density = 0.3},  {.objects = 200, .attributes = 10, .density = 0.8},
      {.objects = 130, .attributes = 129, .density = 0.1}, {.objects = 12, .attributes = 40, .density = 0.8},
      // Few objects under many attributes: equal and nested columns, so
      // candidates fail the canonicity test and their children inherit it,
      // with the failing attributes beyond the first word of the intent.
      {.objects = 7, .attributes = 150, .density = 0.5},  {.objects = 10, .attributes = 90, .density = 0.7},
      // Sparse contexts, closed by rows: small extents join their rows,
      // large ones take every attribute as a candidate.
      {.objects = 300, .attributes = 200, .density = 0.02}, {.objects = 80, .attributes = 100, .density = 0.06},
      {.objects = 20, .attributes = 300, .density = 0.04},  {.objects = 1000, .attributes = 70, .density = 0.03},
  };
  std::mt19937 rng(7);
  BitsetConceptSearch search;  // reused, as a unit runner reuses it
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 3; ++round) {
      const SparseContext context = random_context(rng, shape.objects, shape.attributes, shape.density);
      for (size_t min_objects : {size_t{1}, size_t{2}, size_t{5}}) {
        SCOPED_TRACE(testing::Message() << shape.objects << "x" << shape.attributes << " density " << shape.density
                                        << " min " << min_objects);
        EXPECT_EQ(bitset_concepts(search, context, min_objects), sparse_concepts(context, min_objects));
      }
    }
  }
}

// A subtree whose objects all carry a forbidden bit is skipped, and only
// such subtrees: the result is the plain one less the concepts below the
// root whose objects share a forbidden bit.
TEST(BitsetConceptSearchTest, ForbiddenMasksSkipExactlyTheirSubtrees) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<uint64_t> bits(0, 15);
  BitsetConceptSearch search;
  for (int round = 0; round < 20; ++round) {
    const SparseContext context = random_context(rng, 70, 9, 0.5);
    std::vector<uint64_t> masks(context.num_objects());
    for (uint64_t& m : masks) m = bits(rng) | 16;
    const uint64_t forbidden = 0b101;
    std::vector<Concept> expected;
    bool root = true;
    for (const Concept& c : sparse_concepts(context, 2)) {
      uint64_t shared = ~uint64_t{0};
      for (quadmine_closed::Id x : c.first) shared &= masks[x];
      if (root || (shared & forbidden) == 0) expected.push_back(c);
      root = false;
    }
    std::vector<Concept> found;
    auto visit = [&](const IdVector& extent, const IdVector& intent) { found.emplace_back(extent, intent); };
    uint64_t nodes = 0;
    search.reset(context);
    search.run(2, visit, nodes, &masks, forbidden);
    EXPECT_EQ(found, expected) << "round " << round;
  }
}

// A search cut into pieces, the pieces run in order on another searcher,
// visits what the whole search visits, in the same order: with every node
// cut (weight 1) as deep as the cut goes, with only the heavy ones cut,
// with the cut stopped early by its budget of pieces, with a minimum
// extent size and with forbidden masks.
TEST(BitsetConceptSearchTest, PiecesRunInOrderMakeTheWholeSearch) {
  const Shape shapes[] = {
      {.objects = 5, .attributes = 3, .density = 0.5},    {.objects = 65, .attributes = 30, .density = 0.3},
      {.objects = 200, .attributes = 10, .density = 0.8}, {.objects = 130, .attributes = 129, .density = 0.1},
      {.objects = 7, .attributes = 150, .density = 0.5},  {.objects = 10, .attributes = 90, .density = 0.7},
      {.objects = 300, .attributes = 200, .density = 0.02}, {.objects = 1000, .attributes = 70, .density = 0.03},
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<uint64_t> bits(0, 15);
  BitsetConceptSearch cutter;
  BitsetConceptSearch runner;
  for (const Shape& shape : shapes) {
    const SparseContext context = random_context(rng, shape.objects, shape.attributes, shape.density);
    std::vector<uint64_t> masks(context.num_objects());
    for (uint64_t& m : masks) m = bits(rng) | 16;
    for (size_t min_objects : {size_t{1}, size_t{3}}) {
      for (uint64_t forbidden : {uint64_t{0}, uint64_t{0b101}}) {
        std::vector<Concept> whole;
        auto collect_whole = [&](const IdVector& extent, const IdVector& intent) { whole.emplace_back(extent, intent); };
        uint64_t whole_nodes = 0;
        cutter.reset(context);
        cutter.run(min_objects, collect_whole, whole_nodes, &masks, forbidden);
        const std::pair<size_t, size_t> cuts[] = {{1, BitsetConceptSearch::kMostPieces},
                                                  {shape.objects * shape.attributes / 8, BitsetConceptSearch::kMostPieces},
                                                  {1, 3}};
        for (const auto& [cut_weight, most_pieces] : cuts) {
          SCOPED_TRACE(testing::Message() << shape.objects << "x" << shape.attributes << " min " << min_objects
                                          << " forbidden " << forbidden << " cut at " << cut_weight << ", at most "
                                          << most_pieces << " pieces");
          std::vector<BitsetConceptSearch::Piece> pieces;
          auto take = [&](BitsetConceptSearch::Piece&& piece) { pieces.push_back(std::move(piece)); };
          cutter.cut(min_objects, cut_weight, most_pieces, take, &masks, forbidden);
          if (cut_weight == 1 && whole.size() > 1) {
            EXPECT_GT(pieces.size(), 1u);
          }
          std::vector<Concept> found;
          auto collect = [&](const IdVector& extent, const IdVector& intent) { found.emplace_back(extent, intent); };
          uint64_t nodes = 0;
          runner.reset(context);
          for (const auto& piece : pieces) runner.run_piece(piece, min_objects, collect, nodes, &masks, forbidden);
          EXPECT_EQ(found, whole);
          EXPECT_EQ(nodes, whole_nodes);
          // Keeping every other piece makes those pieces alone, the same.
          struct EveryOther {
            std::vector<BitsetConceptSearch::Piece> kept;
            size_t asked = 0;
            bool wants_next() { return asked++ % 2 == 0; }
            void operator()(BitsetConceptSearch::Piece&& piece) { kept.push_back(std::move(piece)); }
          } every_other;
          cutter.cut(min_objects, cut_weight, most_pieces, every_other, &masks, forbidden);
          EXPECT_EQ(every_other.asked, pieces.size());
          ASSERT_EQ(every_other.kept.size(), (pieces.size() + 1) / 2);
          for (size_t k = 0; k < every_other.kept.size(); ++k) {
            const auto& piece = pieces[2 * k];
            const auto& kept = every_other.kept[k];
            EXPECT_EQ(kept.intent, piece.intent);
            EXPECT_EQ(kept.first, piece.first);
            EXPECT_EQ(kept.fates, piece.fates);
            ASSERT_EQ(kept.extent.size(), piece.extent.size());
            for (size_t w = 0; w < kept.extent.size(); ++w) {
              EXPECT_EQ(kept.extent[w].index, piece.extent[w].index);
              EXPECT_EQ(kept.extent[w].bits, piece.extent[w].bits);
            }
          }
        }
      }
    }
  }
}

TEST(BitsetConceptSearchTest, TooFewObjectsGiveNothing) {
  std::mt19937 rng(1);
  const SparseContext context = random_context(rng, 3, 4, 1.0);
  BitsetConceptSearch search;
  EXPECT_TRUE(bitset_concepts(search, context, 4).empty());
}

// A subtree test that only tightens down the tree: extents shrink and
// intents grow there.
class LargeShortNodes : public quadmine_closed::SubtreeTest {
 public:
  bool viable(std::span<const quadmine_closed::Id> extent, size_t intent_size) override {
    return extent.size() >= 3 && intent_size <= 5;
  }
};

// The context of `context` on a word search.
void load_words(WordConceptSearch& search, const SparseContext& context) {
  search.reset(context.num_objects(), context.num_attributes);
  for (quadmine_closed::Id x = 0; x < context.num_objects(); ++x) {
    for (quadmine_closed::Id a : context.row(x)) search.add(x, a);
  }
}

// The word search visits what the bitset search visits, in the same order,
// on every shape up to a word by a word: with a minimum extent size,
// forbidden masks and a subtree test.
TEST(WordConceptSearchTest, SameVisitsAsTheBitsetSearch) {
  const Shape shapes[] = {
      {.objects = 1, .attributes = 1, .density = 1.0},   {.objects = 5, .attributes = 3, .density = 0.5},
      {.objects = 64, .attributes = 64, .density = 0.05}, {.objects = 64, .attributes = 10, .density = 0.6},
      {.objects = 10, .attributes = 64, .density = 0.6},
      {.objects = 40, .attributes = 12, .density = 0.7}, {.objects = 9, .attributes = 60, .density = 0.3},
      {.objects = 30, .attributes = 30, .density = 0.05},
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint64_t> bits(0, 15);
  BitsetConceptSearch bitsets;
  WordConceptSearch words;
  LargeShortNodes test;
  for (const Shape& shape : shapes) {
    const SparseContext context = random_context(rng, shape.objects, shape.attributes, shape.density);
    std::vector<uint64_t> masks(context.num_objects());
    for (uint64_t& m : masks) m = bits(rng) | 16;
    bitsets.reset(context);
    load_words(words, context);
    for (size_t min_objects : {size_t{1}, size_t{2}, size_t{5}}) {
      for (uint64_t forbidden : {uint64_t{0}, uint64_t{0b101}}) {
        for (quadmine_closed::SubtreeTest* subtree_test : {static_cast<quadmine_closed::SubtreeTest*>(nullptr),
                                                           static_cast<quadmine_closed::SubtreeTest*>(&test)}) {
          SCOPED_TRACE(testing::Message() << shape.objects << "x" << shape.attributes << " density " << shape.density
                                          << " min " << min_objects << " forbidden " << forbidden << " test "
                                          << (subtree_test != nullptr));
          std::vector<Concept> expected;
          std::vector<Concept> found;
          auto collect_expected = [&](const IdVector& e, const IdVector& i) { expected.emplace_back(e, i); };
          auto collect_found = [&](const IdVector& e, const IdVector& i) { found.emplace_back(e, i); };
          uint64_t expected_nodes = 0;
          uint64_t nodes = 0;
          bitsets.run(min_objects, collect_expected, expected_nodes, &masks, forbidden, subtree_test);
          words.run(min_objects, collect_found, nodes, &masks, forbidden, subtree_test);
          EXPECT_EQ(found, expected);
          EXPECT_EQ(nodes, expected_nodes);
          if (forbidden == 0 && subtree_test == nullptr) {
            EXPECT_EQ(found, sparse_concepts(context, min_objects));
          }
        }
      }
    }
  }
}

TEST(WordConceptSearchTest, EmptyOrTooFewObjectsGiveNothing) {
  WordConceptSearch search;
  std::vector<Concept> found;
  auto collect = [&](const IdVector& e, const IdVector& i) { found.emplace_back(e, i); };
  uint64_t nodes = 0;
  search.reset(0, 3);
  search.run(1, collect, nodes);
  search.reset(3, 2);
  search.add(0, 1);
  search.run(4, collect, nodes);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(nodes, 0u);
}

}  // namespace
