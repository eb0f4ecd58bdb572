#ifndef QUADMINE_CLOSED_EXPLORE_H_
#define QUADMINE_CLOSED_EXPLORE_H_

// quadmine --explore: before choosing the minimum sizes of a run, how many
// concepts each choice of small minimum sizes gives, and how large their
// sets are, each count bounded in concepts and time so that the whole
// table comes within seconds.
//
// Counts only shrink as a minimum size grows (a concept at minimum sizes
// m is a concept at any m' <= m, dimension by dimension), so a cell above
// a cell counted completely is counted from that cell's concepts without
// mining again; the others are mined with limits (MiningLimits), and a
// cell that reaches one shows a lower bound.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/summary.h"

namespace quadmine_closed {

// The largest set of each dimension (users, tags, resources, values) that
// any concept of `base` has, whatever the minimum sizes: for the users,
// the most users any one (tag, resource, value) has (the box of that
// triple's users closes into a concept with those users, and every
// concept's users share each of its triples), and so on. All 0 for an
// empty base. Throws only std::bad_alloc.
std::array<uint64_t, 4> largest_sizes(const std::vector<Quadruple>& base);

struct ExploreOptions {
  // The grid: every minimum size from 1 to most[k] in dimension k.
  std::array<int64_t, 4> most{3, 3, 3, 3};
  // A cell stops counting after this many concepts (at least 1).
  uint64_t cap = 10000;
  // A mined cell stops after this long, and the cells still to mine share
  // what is left of `budget` evenly, so that the table ends about then.
  std::chrono::duration<double> cell_seconds{2.0};
  std::chrono::duration<double> budget{20.0};
  int threads = 1;
};

// One choice of minimum sizes and what it gives.
struct ExploreCell {
  std::array<int64_t, 4> minimum{};
  // Exact unless `stopped`; then a lower bound: the concepts found, or
  // the count of a cell of larger minimum sizes when that is more.
  uint64_t concepts = 0;
  StopCause stopped = StopCause::kNone;
  // The largest set of each dimension among the concepts counted: the
  // cell's own largest unless `stopped`.
  std::array<uint64_t, 4> largest{};
};

struct Exploration {
  std::vector<ExploreCell> cells;  // every cell of the grid, users slowest, values fastest
  std::array<uint64_t, 4> largest{};  // largest_sizes(base)
};

// Counts the grid of `options` on `base`. Throws std::invalid_argument
// for a grid size below 1, a cap of 0 or threads below 1; std::bad_alloc;
// TemporaryFileError as mine_closed_concepts does.
Exploration explore(const std::vector<Quadruple>& base, const ExploreOptions& options);

// The table of `exploration`, in English, for a terminal: a line of the
// largest sets of any concept, then one line per cell: its minimum sizes,
// its count (">= N" for a lower bound, which a cell that stopped has: the
// concepts found, or those of a cell of larger minimum sizes when more),
// and the largest sets of its concepts when complete.
std::string format_exploration(const Exploration& exploration);

// The line an ordinary run that found no concept ends with (a line end
// included): the minimum sizes asked, the largest sets a concept has
// (`largest`, from largest_sizes), and where to look next, `quadmine
// --explore BASE` with `base_name`.
std::string empty_result_hint(const MinimumSizes& minimum, const std::array<uint64_t, 4>& largest,
                              const std::string& base_name);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_EXPLORE_H_
