/*
 * Builds a table of how many concepts each small choice of minimum sizes gives, and renders it as
 * text. The grid is worked through by several threads that share one cursor, one result table and
 * one list of completely counted cells, all under a single mutex that is released only while a
 * cell is being mined. A cell first tries to count itself from a finished cell of smaller or equal
 * minimum sizes, and is mined under a concept cap and a deadline when there is none. Once the
 * threads are done, a last pass raises the lower bounds of the cells that stopped early.
 */
#include "closed/explore.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "common/threads.h"

namespace quadmine_closed {
namespace {

using Clock = std::chrono::steady_clock;
using Sizes = std::array<uint32_t, 4>;

int32_t field(const Quadruple& q, size_t k) {
  const int32_t fields[4] = {q.user, q.tag, q.resource, q.value};
  return fields[k];
}

// Keeps the four sizes of every concept, and the largest of each.
class SizeSink : public ConceptSink {
 public:
  // Records sizes only, never the elements, which is all that derive() needs to recount the
  // concepts at larger minimum sizes.
  void take(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
            std::span<const int32_t> values, uint64_t) override {
    const Sizes sizes{static_cast<uint32_t>(users.size()), static_cast<uint32_t>(tags.size()),
                      static_cast<uint32_t>(resources.size()), static_cast<uint32_t>(values.size())};
    for (size_t k = 0; k < 4; ++k) largest[k] = std::max<uint64_t>(largest[k], sizes[k]);
    all.push_back(sizes);
  }
  std::vector<Sizes> all;
  std::array<uint64_t, 4> largest{};
};

// This is a partial order: of {1,2,1,1} and {2,1,1,1} neither is at or below the other, so neither
// can count the other.
bool at_or_below(const std::array<int64_t, 4>& x, const std::array<int64_t, 4>& y) {
  for (size_t k = 0; k < 4; ++k) {
    if (x[k] > y[k]) return false;
  }
  return true;
}

// A cell counted completely, whose concepts count the cells above it.
struct Complete {
  std::array<int64_t, 4> minimum;
  std::vector<Sizes> sizes;
};

// Right only when below.minimum is at or below `minimum`; otherwise concepts that `below` never
// held would be missing. A concept of sizes {3,2,1,4} counts at {2,2,1,1} but not at {1,3,1,1}.
// `stopped` keeps its default, so the count is presented as exact.
ExploreCell derive(const std::array<int64_t, 4>& minimum, const Complete& below) {
  ExploreCell cell;
  cell.minimum = minimum;
  for (const Sizes& s : below.sizes) {
    bool reaches = true;
    for (size_t k = 0; k < 4; ++k) reaches = reaches && s[k] >= minimum[k];
    if (!reaches) continue;
    ++cell.concepts;
    for (size_t k = 0; k < 4; ++k) cell.largest[k] = std::max<uint64_t>(cell.largest[k], s[k]);
  }
  return cell;
}

}  // namespace

std::array<uint64_t, 4> largest_sizes(const std::vector<Quadruple>& base) {
  std::array<uint64_t, 4> largest{};
  // One buffer serves the four passes. Sorting reorders it, so each pass refills every key from
  // `base`.
  std::vector<std::array<int32_t, 4>> keys(base.size());
  for (size_t k = 0; k < 4; ++k) {
    // The other three fields first, dimension k last: each run of equal
    // first three holds the distinct k-elements of one triple.
    for (size_t i = 0; i < base.size(); ++i) {
      size_t at = 0;
      for (size_t j = 0; j < 4; ++j) {
        if (j != k) keys[i][at++] = field(base[i], j);
      }
      keys[i][3] = field(base[i], k);
    }
    std::sort(keys.begin(), keys.end());
    uint64_t run = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const bool same_triple = i > 0 && std::equal(keys[i].begin(), keys[i].begin() + 3, keys[i - 1].begin());
      if (!same_triple) {
        run = 1;
      } else if (keys[i][3] != keys[i - 1][3]) {
        // A repeated record sorts next to its twin and leaves the run as it is: last elements 5,
        // 5, 7 under one triple give runs 1, 1, 2.
        ++run;
      }
      largest[k] = std::max(largest[k], run);
    }
  }
  return largest;
}

Exploration explore(const std::vector<Quadruple>& base, const ExploreOptions& options) {
  for (int64_t most : options.most) {
    if (most < 1) throw std::invalid_argument("every size of the grid must be at least 1");
  }
  if (options.cap < 1) throw std::invalid_argument("the cap must be at least 1");
  if (options.threads < 1) throw std::invalid_argument("the number of threads must be at least 1");
  Exploration out;
  out.largest = largest_sizes(base);
  std::vector<std::array<int64_t, 4>> grid;
  // In this order a cell at or below another has the smaller index. With the default sizes there
  // are 81 cells, from {1,1,1,1} to {3,3,3,3}.
  for (int64_t u = 1; u <= options.most[0]; ++u)
    for (int64_t t = 1; t <= options.most[1]; ++t)
      for (int64_t r = 1; r <= options.most[2]; ++r)
        for (int64_t d = 1; d <= options.most[3]; ++d) grid.push_back({u, t, r, d});
  // Sized before the threads start, so references into the cells stay valid while others are
  // filled.
  out.cells.resize(grid.size());
  const auto workers = static_cast<Clock::rep>(std::min<size_t>(static_cast<size_t>(options.threads), grid.size()));
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(options.budget);
  const auto cell_time = std::chrono::duration_cast<Clock::duration>(options.cell_seconds);
  // Each cell is mined on one thread, the cells side by side: one thread
  // hands its concepts over as it finds them, where threads sharing one
  // cell would hold the later ones until the earlier are done, and a
  // limit would then often stop a cell with none. Cells go in grid order,
  // so that the cells below a cell are usually done when it comes.
  std::mutex mutex;
  size_t next = 0;
  std::vector<Complete> complete;
  run_parts(static_cast<size_t>(workers), [&](size_t) {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < grid.size()) {
      const size_t n = next++;
      const std::array<int64_t, 4> minimum = grid[n];
      // The complete cell below with the fewest concepts counts this one.
      const Complete* below = nullptr;
      for (const Complete& c : complete) {
        // The fewest concepts make the shortest scan in derive(); any complete cell at or below
        // gives the same count.
        if (at_or_below(c.minimum, minimum) && (below == nullptr || c.sizes.size() < below->sizes.size())) {
          below = &c;
        }
      }
      if (below != nullptr) {
        out.cells[n] = derive(minimum, *below);
        continue;
      }
      // The cells left share what is left of the budget.
      const Clock::time_point now = Clock::now();
      // The cells left, this one included, are spread over the workers, hence the product. With 20
      // s left, 4 workers and 81 cells, the share is about 0.99 s, under the default 2 s a cell.
      // Past `end` the share is negative, and the max below turns it into a deadline of now.
      const auto share = (end - now) * workers / static_cast<Clock::rep>(grid.size() - n);
      MiningOptions mining;
      mining.minimum = {minimum[0], minimum[1], minimum[2], minimum[3]};
      mining.limits.max_concepts = options.cap;
      mining.limits.deadline = now + std::max(Clock::duration::zero(), std::min(cell_time, share));
      // Mining runs unlocked so that the cells advance side by side; the sink is local to this
      // cell and needs no lock.
      lock.unlock();
      SizeSink sink;
      const MiningStats stats = mine_closed_concepts(base, mining, sink);
      lock.lock();
      ExploreCell& cell = out.cells[n];
      cell.minimum = minimum;
      cell.concepts = stats.concepts;
      cell.stopped = stats.stopped;
      cell.largest = sink.largest;
      // Only a cell that ran to its end may count others: a stopped one lacks concepts, and counts
      // derived from it would pass for exact. The sizes are moved out last, after `largest` has
      // been copied.
      if (stats.stopped == StopCause::kNone) complete.push_back({minimum, std::move(sink.all)});
    }
  });
  // A cell has at least the concepts of every cell above it.
  for (ExploreCell& cell : out.cells) {
    if (cell.stopped == StopCause::kNone) continue;
    for (const ExploreCell& above : out.cells) {
      // If {1,1,1,1} stopped at 400 concepts and {1,1,1,2} has 900, the first becomes 900. It
      // stays marked as stopped, since 900 is still only a lower bound.
      if (at_or_below(cell.minimum, above.minimum)) cell.concepts = std::max(cell.concepts, above.concepts);
    }
  }
  return out;
}

std::string empty_result_hint(const MinimumSizes& minimum, const std::array<uint64_t, 4>& largest,
                              const std::string& base_name) {
  return "No concept reaches the minimum sizes " + std::to_string(minimum.users) + " " +
         std::to_string(minimum.tags) + " " + std::to_string(minimum.resources) + " " +
         std::to_string(minimum.values) + ". The largest sets a concept has: " + grouped(largest[0]) + " users, " +
         grouped(largest[1]) + " tags, " + grouped(largest[2]) + " resources, " + grouped(largest[3]) +
         " values (each alone, the other sizes at 1); quadmine --explore " + base_name +
         " counts the concepts of small minimum sizes.\n";
}


std::string format_exploration(const Exploration& exploration) {
  auto pad = [](const std::string& text, size_t width) {
    // Text wider than its column is kept whole, so a long number shifts the line instead of losing
    // digits.
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
  };
  std::string out = "Largest sets of any concept: " + grouped(exploration.largest[0]) + " users, " +
                    grouped(exploration.largest[1]) + " tags, " + grouped(exploration.largest[2]) +
                    " resources, " + grouped(exploration.largest[3]) + " values.\n\n";
  out += "Concepts at the minimum sizes U T R D, and the largest sets of those concepts:\n";
  out += "  U  T  R  D       concepts    users     tags  resources   values\n";
  // These widths, with 3 for each minimum size and 15 for the count, match the spacing of the
  // header line above and must change with it.
  constexpr size_t kLargestWidth[4] = {9, 9, 11, 9};
  bool any_bound = false;
  for (const ExploreCell& cell : exploration.cells) {
    std::string line;
    for (size_t k = 0; k < 4; ++k) line += pad(std::to_string(cell.minimum[k]), 3);
    const bool bound = cell.stopped != StopCause::kNone;
    any_bound = any_bound || bound;
    line += pad((bound ? ">= " : "") + grouped(cell.concepts), 15);
    if (bound) {
      line += std::string("    (stopped at ") + (cell.stopped == StopCause::kMaxConcepts ? "the cap)" : "its time)");
    } else if (cell.concepts > 0) {
      // A complete cell without concepts leaves these columns blank, and a stopped one shows its
      // cause there instead.
      for (size_t k = 0; k < 4; ++k) line += pad(grouped(cell.largest[k]), kLargestWidth[k]);
    }
    out += line + "\n";
  }
  if (any_bound) {
    out += "\n\">= N\": the cell stopped at its cap of concepts or at its share of the time, with N\n"
           "concepts found or counted in a cell of larger minimum sizes; the other counts are exact.\n";
  }
  return out;
}

}  // namespace quadmine_closed
