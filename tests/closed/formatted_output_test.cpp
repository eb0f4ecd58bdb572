// Concepts handed over as the sink's bytes, formatted by the threads that
// found them: the same bytes as the plain hand-over, on any number of
// threads, with bounds, noise, limits, the K best, spilled records and
// shards; the plain path kept where it must be.

#include "closed_runs.h"
#include "text_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using quadmine_closed::ConceptConstraints;
using quadmine_closed::StopCause;

struct TextRun {
  std::string text;
  uint64_t taken = 0;
  uint64_t formatted = 0;
  MiningStats stats;
};

TextRun run(const std::vector<Quadruple>& base, const MiningOptions& options, bool formats) {
  TextSink sink(formats);
  TextRun out;
  out.stats = mine_closed_concepts(base, options, sink);
  out.text = sink.text;
  out.taken = sink.taken;
  out.formatted = sink.formatted;
  EXPECT_EQ(out.stats.concepts, static_cast<uint64_t>(std::count(out.text.begin(), out.text.end(), '\n')));
  return out;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Case {
  const char* name;
  ConceptConstraints constraints;
  uint64_t max_concepts = 0;
  size_t buffer_values = size_t{4} << 20;
};

std::vector<Case> cases() {
  ConceptConstraints bounded;
  bounded.max_sizes = {3, 0, 0, 4};
  bounded.min_area = 6;
  ConceptConstraints noise;
  noise.noise = {1, 1, 1, 1};
  ConceptConstraints top;
  top.top = 5;
  return {{"plain", {}},
          {"bounds", bounded},
          {"noise", noise},
          {"top", top},
          {"limit 1", {}, 1},
          {"limit 7", {}, 7},
          {"limit 500", {}, 500},
          {"spilled", {}, 0, 40},
          {"noise, limit 9, spilled", noise, 9, 40}};
}

// The plain path's bytes on one thread are what every run gives, and with
// several threads every concept but those of the K best comes formatted.
TEST(FormattedOutputTest, ThreadsFormatTheBytesOfThePlainPath) {
  const std::vector<Quadruple> bases[] = {grid_minus_diagonal(6), medium_base(3), large_box_base()};
  for (size_t b = 0; b < std::size(bases); ++b) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(testing::Message() << "base " << b << ", " << c.name);
      // Noise on the large boxes is slow and adds nothing here.
      if (c.constraints.tolerant() && b == 2) continue;
      MiningOptions options = options_for({1, 1, 2, 1}, 1, 1, 1, c.constraints);
      options.limits.max_concepts = c.max_concepts;
      options.unit_buffer_values = c.buffer_values;
      const TextRun plain = run(bases[b], options, false);
      ASSERT_GT(plain.stats.concepts, 0u);
      if (c.max_concepts > 0) {
        MiningOptions complete = options;
        complete.limits.max_concepts = 0;
        const TextRun all = run(bases[b], complete, false);
        EXPECT_EQ(plain.stats.stopped == StopCause::kMaxConcepts, all.stats.concepts > c.max_concepts);
        EXPECT_EQ(all.text.substr(0, plain.text.size()), plain.text) << "the first concepts of the run";
      }
      for (int threads : {1, 2, 4, 7}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        options.threads = threads;
        const TextRun formatted = run(bases[b], options, true);
        EXPECT_EQ(formatted.text, plain.text);
        EXPECT_EQ(formatted.stats.stopped, plain.stats.stopped);
        if (threads == 1 || c.constraints.top > 0) {
          EXPECT_EQ(formatted.formatted, 0u) << "one thread and the K best hand over sets";
        } else {
          EXPECT_EQ(formatted.taken, 0u);
          EXPECT_EQ(formatted.formatted, formatted.stats.concepts);
        }
      }
    }
  }
}

// The parts of a sharded run, formatted on threads, put together are the
// whole run's bytes, each part's as the plain path gives it.
TEST(FormattedOutputTest, FormattedShardsMakeTheWholeRun) {
  const std::vector<Quadruple> base = medium_base(5);
  for (const bool tolerant : {false, true}) {
    SCOPED_TRACE(tolerant ? "noise" : "plain");
    ConceptConstraints constraints;
    if (tolerant) constraints.noise = {1, 0, 1, 0};
    const TextRun whole = run(base, options_for({1, 1, 1, 1}, 1, 1, 1, constraints), false);
    for (int count : {2, 3}) {
      std::string joined;
      for (int index = 1; index <= count; ++index) {
        const TextRun plain = run(base, options_for({1, 1, 1, 1}, 1, index, count, constraints), false);
        const TextRun formatted = run(base, options_for({1, 1, 1, 1}, 4, index, count, constraints), true);
        EXPECT_EQ(formatted.text, plain.text) << "shard " << index << "/" << count;
        joined += formatted.text;
      }
      // The tolerant parts divide the search by numbers: together they
      // hold the whole run's concepts, not in its order.
      if (tolerant) {
        EXPECT_EQ(sorted_lines(joined), sorted_lines(whole.text)) << count << " shards";
      } else {
        EXPECT_EQ(joined, whole.text) << count << " shards";
      }
    }
  }
}

}  // namespace
