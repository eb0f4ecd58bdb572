// The limits of a run: the stopping sink alone, then whole runs of both
// searches stopped by --max-concepts and by a deadline, against the first
// records of the complete run, on one thread and several.

#include "closed/internals/mining_stop.h"
#include "brute_force.h"
#include "collecting_sink.h"
#include "text_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using quadmine_closed::ConceptConstraints;
using quadmine_closed::mine_closed_concepts;
using quadmine_closed::MiningLimits;
using quadmine_closed::MiningOptions;
using quadmine_closed::MiningStats;
using quadmine_closed::MiningStopped;
using quadmine_closed::Quadruple;
using quadmine_closed::StopCause;
using quadmine_closed::StoppingSink;
using Clock = std::chrono::steady_clock;

void give(StoppingSink& sink, int32_t name) {
  const std::vector<int32_t> one{name};
  sink.take(one, one, one, one, 0);
}

TEST(StoppingSinkTest, PassesUpToTheLimitThenRefuses) {
  for (uint64_t limit : {1u, 2u, 5u}) {
    CollectingSink kept;
    MiningLimits limits;
    limits.max_concepts = limit;
    StoppingSink sink(limits, kept);
    for (uint64_t n = 0; n < limit; ++n) give(sink, static_cast<int32_t>(n));
    EXPECT_EQ(sink.cause(), StopCause::kNone) << "exactly the limit is a complete run";
    EXPECT_FALSE(sink.stop_flag()->load());
    EXPECT_THROW(give(sink, 99), MiningStopped);
    EXPECT_THROW(give(sink, 100), MiningStopped) << "every later concept too";
    EXPECT_EQ(sink.cause(), StopCause::kMaxConcepts);
    EXPECT_TRUE(sink.stop_flag()->load());
    EXPECT_EQ(sink.passed(), limit);
    EXPECT_EQ(kept.records.size(), limit);
  }
}

// Concepts handed over as the sink's bytes count towards the limit as
// those handed over as sets, in whatever mix; the sink's formatter is
// offered through the stopping sink, and none when the sink has none.
TEST(StoppingSinkTest, FormattedConceptsCountAsTheOthers) {
  TextSink plain(false);
  EXPECT_EQ(StoppingSink(MiningLimits{}, plain).formatter(), nullptr);
  for (uint64_t limit : {1u, 2u, 5u}) {
    TextSink kept(true);
    MiningLimits limits;
    limits.max_concepts = limit;
    StoppingSink sink(limits, kept);
    ASSERT_EQ(sink.formatter(), kept.formatter());
    for (uint64_t n = 0; n < limit; ++n) {
      if (n % 2 == 0) {
        sink.take_formatted("line\n");
      } else {
        give(sink, static_cast<int32_t>(n));
      }
    }
    EXPECT_EQ(sink.cause(), StopCause::kNone) << "exactly the limit is a complete run";
    EXPECT_THROW(sink.take_formatted("late\n"), MiningStopped);
    EXPECT_THROW(give(sink, 100), MiningStopped);
    EXPECT_EQ(sink.cause(), StopCause::kMaxConcepts);
    EXPECT_EQ(sink.passed(), limit);
    EXPECT_EQ(kept.formatted + kept.taken, limit);
    EXPECT_EQ(kept.text.find("late"), std::string::npos);
  }
}

TEST(StoppingSinkTest, TheDeadlineRaisesTheFlagWithoutAConcept) {
  CollectingSink kept;
  MiningLimits limits;
  limits.deadline = Clock::now() + std::chrono::milliseconds(20);
  StoppingSink sink(limits, kept);
  give(sink, 1);
  while (!sink.stop_flag()->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(sink.cause(), StopCause::kTimeLimit);
  EXPECT_THROW(give(sink, 2), MiningStopped);
  EXPECT_EQ(kept.records.size(), 1u);

  MiningLimits past;
  past.deadline = Clock::now() - std::chrono::seconds(1);
  past.max_concepts = 10;
  CollectingSink none;
  StoppingSink late(past, none);
  while (!late.stop_flag()->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_THROW(give(late, 1), MiningStopped);
  EXPECT_EQ(late.cause(), StopCause::kTimeLimit) << "the first cause stays";
  EXPECT_TRUE(none.records.empty());
}

// Many concepts: overlapping random blocks, so that both searches run
// many tasks on several threads.
std::vector<Quadruple> busy_base(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> element(0, 11);
  std::vector<Quadruple> base;
  for (int block = 0; block < 60; ++block) {
    const int u0 = element(rng), t0 = element(rng), r0 = element(rng), d0 = element(rng);
    for (int u = u0; u < u0 + 3; ++u)
      for (int t = t0; t < t0 + 2; ++t)
        for (int r = r0; r < r0 + 3; ++r)
          for (int d = d0; d < d0 + 2; ++d) base.push_back({u, t, r, d});
  }
  return base;
}

struct Mined {
  std::vector<Record> records;
  std::vector<uint64_t> absent;
  MiningStats stats;
};

Mined mine(const std::vector<Quadruple>& base, const MiningOptions& options) {
  CollectingSink sink;
  Mined out;
  out.stats = mine_closed_concepts(base, options, sink);
  out.records = sink.records;
  out.absent = sink.absent;
  EXPECT_EQ(out.stats.concepts, out.records.size());
  return out;
}

TEST(MiningLimitsTest, MaxConceptsGivesTheFirstRecordsOfTheCompleteRun) {
  const std::vector<Quadruple> base = busy_base(5);
  struct Case {
    const char* name;
    ConceptConstraints constraints;
  };
  ConceptConstraints noise;
  noise.noise = {1, 1, 1, 1};
  ConceptConstraints top;
  top.top = 3;
  ConceptConstraints noisy_top = noise;
  noisy_top.top = 4;
  const Case cases[] = {{"plain", {}}, {"noise", noise}, {"top", top}, {"noise and top", noisy_top}};
  for (const Case& c : cases) {
    MiningOptions options;
    options.minimum = {2, 1, 2, 1};
    options.constraints = c.constraints;
    options.constraints.top = 0;
    const Mined whole = mine(base, options);
    ASSERT_GT(whole.records.size(), 20u) << c.name;
    for (int threads : {1, 4}) {
      for (size_t buffer : {size_t{4} << 20, size_t{40}}) {
        for (uint64_t limit : {uint64_t{1}, uint64_t{7}, uint64_t{whole.records.size()}}) {
          const std::string where = std::string(c.name) + ", threads " + std::to_string(threads) + ", limit " +
                                    std::to_string(limit) + ", buffer " + std::to_string(buffer);
          MiningOptions limited = options;
          limited.constraints = c.constraints;
          limited.threads = threads;
          limited.unit_buffer_values = buffer;
          limited.limits.max_concepts = limit;
          const Mined part = mine(base, limited);
          const std::vector<Record> first(whole.records.begin(),
                                          whole.records.begin() + static_cast<std::ptrdiff_t>(limit));
          const bool complete = limit == whole.records.size();
          if (c.constraints.top == 0) {
            EXPECT_EQ(part.records, first) << where;
            EXPECT_EQ(part.stats.stopped, complete ? StopCause::kNone : StopCause::kMaxConcepts) << where;
            continue;
          }
          // --top prunes what cannot beat its K-th area, so the concepts
          // met are not the complete run's first ones: the K best of
          // those met, in the run's order, each a concept of the run.
          EXPECT_LE(part.records.size(), static_cast<size_t>(c.constraints.top)) << where;
          auto at = whole.records.begin();
          for (const Record& r : part.records) {
            at = std::find(at, whole.records.end(), r);
            ASSERT_NE(at, whole.records.end()) << where << ": not a concept, or out of order";
          }
          if (complete) {
            EXPECT_EQ(part.records, top_of(whole.records, static_cast<size_t>(c.constraints.top))) << where;
          }
        }
      }
    }
  }
}

TEST(MiningLimitsTest, ADeadlineStopsBothSearchesWithAPrefix) {
  const std::vector<Quadruple> base = busy_base(9);
  for (bool tolerant : {false, true}) {
    MiningOptions options;
    options.minimum = {1, 1, 1, 1};
    if (tolerant) options.constraints.noise = {1, 1, 1, 1};
    const Mined whole = mine(base, options);
    for (int threads : {1, 4}) {
      const std::string where = std::string(tolerant ? "noise" : "plain") + ", threads " + std::to_string(threads);
      MiningOptions late = options;
      late.threads = threads;
      late.limits.deadline = Clock::now() - std::chrono::seconds(1);
      const Mined none = mine(base, late);
      EXPECT_TRUE(none.records.empty()) << where;
      EXPECT_EQ(none.stats.stopped, StopCause::kTimeLimit) << where;

      // A deadline during the run: wherever it falls, what came is where
      // the complete run begins.
      MiningOptions soon = options;
      soon.threads = threads;
      soon.unit_buffer_values = 64;
      soon.limits.deadline = Clock::now() + std::chrono::microseconds(300);
      const Mined part = mine(base, soon);
      ASSERT_LE(part.records.size(), whole.records.size()) << where;
      EXPECT_TRUE(std::equal(part.records.begin(), part.records.end(), whole.records.begin())) << where;
      EXPECT_TRUE(std::equal(part.absent.begin(), part.absent.end(), whole.absent.begin())) << where;
      if (part.stats.stopped == StopCause::kNone) {
        EXPECT_EQ(part.records.size(), whole.records.size()) << where;
      }
    }
  }
}

// The sink's own failure still reaches the caller through the limits.
TEST(MiningLimitsTest, TheSinksFailureIsNotTakenForAStop) {
  class Failing : public quadmine_closed::ConceptSink {
   public:
    void take(std::span<const int32_t>, std::span<const int32_t>, std::span<const int32_t>,
              std::span<const int32_t>, uint64_t) override {
      throw MiningStopped();
    }
  } failing;
  MiningOptions options;
  options.limits.max_concepts = 5;
  options.threads = 3;
  EXPECT_THROW(mine_closed_concepts(busy_base(2), options, failing), MiningStopped);
}

// A dense base whose every search below lasts minutes, --top's too: 14^4
// cells, each present with probability 0.85.
std::vector<Quadruple> endless_base() {
  std::mt19937 rng(3);
  std::bernoulli_distribution present(0.85);
  std::vector<Quadruple> base;
  for (int u = 0; u < 14; ++u)
    for (int t = 0; t < 14; ++t)
      for (int r = 0; r < 14; ++r)
        for (int d = 0; d < 14; ++d)
          if (present(rng)) base.push_back({u, t, r, d});
  return base;
}

// The caller's stop flag (MiningOptions::stop) ends every search at once,
// on one thread or several, however rarely it hands a concept over (--top
// only at its end): raised before the run, nothing is handed over; raised
// during it, the call leaves within a fraction of a second (the bound here
// is generous) by MiningStopped, with nothing handed over after it.
TEST(MiningLimitsTest, TheCallersFlagStopsEverySearchAtOnce) {
  const std::vector<Quadruple> base = endless_base();
  struct Case {
    const char* name;
    bool tolerant;
    int64_t top;
  };
  const Case cases[] = {{"plain", false, 0}, {"top", false, 1}, {"noise", true, 0}, {"noise and top", true, 1}};
  for (const Case& c : cases) {
    for (int threads : {1, 4}) {
      const std::string where = std::string(c.name) + ", threads " + std::to_string(threads);
      MiningOptions options;
      options.minimum = {1, 1, 1, 1};
      if (c.tolerant) {
        options.minimum = {2, 2, 2, 2};
        options.constraints.noise = {1, 1, 1, 1};
      }
      options.constraints.top = c.top;
      options.threads = threads;
      std::atomic<bool> raised{true};
      options.stop = &raised;
      CollectingSink before;
      EXPECT_THROW(mine_closed_concepts(base, options, before), MiningStopped) << where;
      EXPECT_TRUE(before.records.empty()) << where;

      std::atomic<bool> stop{false};
      options.stop = &stop;
      CollectingSink during;
      std::thread raiser([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
      });
      const auto started = Clock::now();
      EXPECT_THROW(mine_closed_concepts(base, options, during), MiningStopped) << where;
      raiser.join();
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      EXPECT_LT(seconds, 5.0) << where;
      if (c.top > 0) {
        EXPECT_TRUE(during.records.empty()) << where;
      }
    }
  }
}

}  // namespace
