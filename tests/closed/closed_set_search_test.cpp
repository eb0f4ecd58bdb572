// Close-by-One with a peeling reduction against a brute force over every
// set of objects, on random contexts of rows as words (at most 64
// attributes) and as sorted rows; and the search whose reduction reads
// each object's key once a node against the one that reads them itself:
// the same nodes in the same order.

#include "closed/internals/closed_set_search.h"
#include "closed/internals/peeler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using quadmine_closed::Id;
using quadmine_closed::IdVector;
using quadmine_closed::SparseContext;

using Node = std::pair<IdVector, IdVector>;  // (reduced extent, intent)

// Rows of `attributes` attributes, each held with `density`; each object
// has a colour below `colours`.
struct Context {
  SparseContext rows;
  std::vector<Id> colour;
  Id colours = 0;
};

Context random_context(std::mt19937& rng, size_t objects, Id attributes, double density, Id colours) {
  std::bernoulli_distribution has(density);
  std::uniform_int_distribution<Id> pick(0, colours - 1);
  Context context;
  context.colours = colours;
  context.rows.num_attributes = attributes;
  for (size_t x = 0; x < objects; ++x) {
    for (Id a = 0; a < attributes; ++a) {
      if (has(rng)) context.rows.items.push_back(a);
    }
    context.rows.row_start.push_back(static_cast<quadmine_closed::ItemIndex>(context.rows.items.size()));
    context.colour.push_back(pick(rng));
  }
  return context;
}

// Drops, to a fixpoint, the objects whose colour fewer than `needed` of
// them have: monotone and idempotent, as the search requires.
struct PeelByColour {
  PeelByColour(const Context& c, uint64_t needed)
      : context(&c), needed_count(needed), peeler({c.colours}, {needed}) {}
  IdVector operator()(IdVector&& objects) {
    return peeler.peel(std::move(objects), [&](Id x) { return std::array<Id, 1>{context->colour[x]}; });
  }
  // A set of fewer objects than `needed` is peeled to nothing.
  size_t least_extent() const { return static_cast<size_t>(needed_count); }

  const Context* context;
  uint64_t needed_count;
  quadmine_closed::Peeler<1> peeler;
};

// The same reduction, handed the positions of the objects in their
// parent's extent and the keys the search gathered, as the outer search's
// reduction is.
struct KeyedPeelByColour : PeelByColour {
  using PeelByColour::PeelByColour;
  using Key = Id;
  Key key_of(Id x) const { return context->colour[x]; }
  IdVector reduce_positions(IdVector&& positions, const std::vector<Key>& keys) {
    return peeler.peel(std::move(positions), [&](Id p) { return std::array<Id, 1>{keys[p]}; });
  }
  // As the outer search's: no keys when nothing is peeled.
  bool takes_keys() const { return !peeler.trivial(); }
};

template <class Reduce>
std::vector<Node> search(const Context& context, uint64_t needed) {
  std::vector<Node> visited;
  Reduce reduce(context, needed);
  auto visit = [&](const IdVector& extent, const IdVector& intent) { visited.emplace_back(extent, intent); };
  uint64_t nodes = 0;
  quadmine_closed::search_closed_sets(context.rows, reduce, visit, nodes);
  EXPECT_EQ(nodes, visited.size());
  return visited;
}

IdVector shared_attributes(const SparseContext& rows, const IdVector& objects) {
  std::set<Id> shared(rows.row(objects[0]).begin(), rows.row(objects[0]).end());
  for (Id x : objects) {
    const std::set<Id> row(rows.row(x).begin(), rows.row(x).end());
    std::erase_if(shared, [&](Id a) { return row.count(a) == 0; });
  }
  return IdVector(shared.begin(), shared.end());
}

// Every intent shared by the reduction of some set of objects, each with
// the reduction of the objects that hold it: the nodes the search must
// visit, each once, sorted.
std::vector<Node> brute_force(const Context& context, uint64_t needed) {
  const SparseContext& rows = context.rows;
  PeelByColour reduce(context, needed);
  std::set<IdVector> intents;
  for (uint32_t mask = 1; mask < (uint32_t{1} << rows.num_objects()); ++mask) {
    IdVector objects;
    for (Id x = 0; x < rows.num_objects(); ++x) {
      if (mask & (uint32_t{1} << x)) objects.push_back(x);
    }
    const IdVector kept = reduce(std::move(objects));
    if (!kept.empty()) intents.insert(shared_attributes(rows, kept));
  }
  std::vector<Node> nodes;
  for (const IdVector& intent : intents) {
    IdVector holding;
    for (Id x = 0; x < rows.num_objects(); ++x) {
      const auto row = rows.row(x);
      if (std::includes(row.begin(), row.end(), intent.begin(), intent.end())) holding.push_back(x);
    }
    nodes.emplace_back(reduce(std::move(holding)), intent);
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

TEST(ClosedSetSearchTest, PeeledSearchesVisitTheBruteForcesNodesOnceAndAgree) {
  struct Shape {
    Id attributes;
    double density;
    Id colours;
    uint64_t needed;
  };
  // Words (60 attributes) and sorted rows (70, 130), dense rows that
  // share much and sparse ones, reductions that keep nearly all or little.
  const Shape shapes[] = {{60, 0.6, 3, 2}, {70, 0.5, 3, 2}, {70, 0.8, 2, 3}, {130, 0.3, 4, 2}, {130, 0.9, 1, 1},
                          {70, 0.95, 3, 1}};
  std::mt19937 rng(20270102);
  std::uniform_int_distribution<size_t> objects(1, 12);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 25; ++round) {
      const Context context = random_context(rng, objects(rng), shape.attributes, shape.density, shape.colours);
      const std::vector<Node> plain = search<PeelByColour>(context, shape.needed);
      const std::vector<Node> keyed = search<KeyedPeelByColour>(context, shape.needed);
      EXPECT_EQ(keyed, plain) << "attributes " << shape.attributes << " round " << round;
      std::vector<Node> sorted_plain = plain;
      std::sort(sorted_plain.begin(), sorted_plain.end());
      ASSERT_EQ(sorted_plain, brute_force(context, shape.needed))
          << "attributes " << shape.attributes << " round " << round;
    }
  }
}

}  // namespace
