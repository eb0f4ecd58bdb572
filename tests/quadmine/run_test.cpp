#include "quadmine/run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_support.h"

namespace {

struct Stop {};

// Keeps all a run gives its output, in order, and stops the run at the
// poll numbered `stop_at` (from 1; 0: never).
class RecordingOutput : public RunOutput {
 public:
  explicit RecordingOutput(int stop_at = 0) : stop_at_(stop_at) {}
  void write(std::string_view text) override { messages.append(text); }
  void flush() override {}
  void warn(std::string_view text) override { warnings.append(text); }
  void open() override { events += "open "; }
  void add(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
           std::span<const int32_t> d, uint64_t absent) override {
    std::ostringstream line;
    for (std::span<const int32_t> set : {u, t, r, d}) {
      for (int32_t id : set) line << id << ',';
      line << ';';
    }
    line << absent;
    concepts.push_back(line.str());
  }
  void finish() override { events += "finish "; }
  void commit() override { events += "commit"; }
  void poll() override {
    if (++polls == stop_at_) throw Stop{};
  }
  bool process_goes_on() const override { return true; }

  std::string messages, warnings, events;
  std::vector<std::string> concepts;
  int polls = 0;

 private:
  int stop_at_;
};

std::vector<quadmine_closed::Quadruple> records_of(const std::string& text) {
  std::vector<quadmine_closed::Quadruple> records;
  std::istringstream lines(text);
  for (quadmine_closed::Quadruple q; lines >> q.user >> q.tag >> q.resource >> q.value;) records.push_back(q);
  return records;
}

// The messages without their times, which differ from run to run.
std::string untimed(const std::string& messages) {
  return std::regex_replace(messages, std::regex("[0-9.e+-]+ (secondes|processor seconds|elapsed seconds)"),
                            "T $1");
}

RunRequest request_of(bool closed, const std::array<int32_t, 4>& thresholds, int threads) {
  RunRequest request;
  request.closed = closed;
  for (size_t n = 0; n < 4; ++n) request.minimum[n] = thresholds[n];
  request.threads = threads;
  return request;
}

void run(const RunRequest& request, const RunBase& base, RecordingOutput& output) {
  run_mining(request, base, output, fast_pipeline(), clock_ms());
}

}  // namespace

// The Python package runs on records in memory, the program on a file: the
// one driver must give both the same concepts and messages, and print
// nothing of its own on standard output.
TEST(RunTest, ARunOnRecordsInMemoryIsTheRunOnTheirFile) {
  std::mt19937 rng(35);
  TempDir dir;
  for (int round = 0; round < 24; ++round) {
    RandomBaseShape shape = random_shape(rng);
    shape.shuffled = false;
    const std::string text = random_base(rng, shape);
    const std::vector<quadmine_closed::Quadruple> records = records_of(text);
    const std::string path = dir.write("base.txt", text);
    const RunRequest request = request_of(round % 2 == 1, random_thresholds(rng), 1 + round % 3);
    RecordingOutput from_file, from_memory;
    const std::string printed = capture_stdout([&] {
      std::FILE* file = std::fopen(path.c_str(), "r");
      ASSERT_NE(file, nullptr);
      run(request, RunBase{file, "base.txt", nullptr}, from_file);
      std::fclose(file);
      run(request, RunBase{nullptr, "base.txt", &records}, from_memory);
    });
    EXPECT_EQ(printed, "") << round;
    EXPECT_EQ(from_memory.concepts, from_file.concepts) << round;
    EXPECT_EQ(untimed(from_memory.messages), untimed(from_file.messages)) << round;
    EXPECT_EQ(from_memory.warnings, from_file.warnings) << round;
    EXPECT_EQ(from_file.events, "open finish commit") << round;
    EXPECT_NE(from_file.messages.find(request.closed ? "Closed concepts found" : "tri-concepts"),
              std::string::npos)
        << round;
  }
}

// A run stopped by its output's poll, wherever that falls, commits
// nothing, and leaves nothing that changes the next run.
TEST(RunTest, APollThatThrowsStopsTheRunAndTheNextRunIsWhole) {
  std::mt19937 rng(34);
  RandomBaseShape shape;
  shape.lines = 400;
  shape.users = 12;
  shape.tags = 8;
  shape.resources = 10;
  shape.values = 4;
  const std::vector<quadmine_closed::Quadruple> records = records_of(random_base(rng, shape));
  const RunBase base{nullptr, "base", &records};
  for (const bool closed : {false, true}) {
    const RunRequest request = request_of(closed, {1, 1, 1, 1}, 2);
    RecordingOutput whole;
    run(request, base, whole);
    ASSERT_GT(whole.polls, 3) << closed;
    for (int stop_at = 1; stop_at <= whole.polls; stop_at += std::max(1, whole.polls / 7)) {
      RecordingOutput stopped(stop_at);
      bool threw = false;
      try {
        run(request, base, stopped);
      } catch (const Stop&) {
        threw = true;
      }
      if (threw) {
        EXPECT_EQ(stopped.events.find("commit"), std::string::npos) << closed << " " << stop_at;
      } else {
        // The default run's phases also poll by the clock (every ~50 ms,
        // which a slow build reaches): a run that polled fewer times than
        // the first ends whole.
        EXPECT_LT(stopped.polls, stop_at) << closed << " " << stop_at;
        EXPECT_EQ(stopped.concepts, whole.concepts) << closed << " " << stop_at;
      }
      RecordingOutput again;
      run(request, base, again);
      EXPECT_EQ(again.concepts, whole.concepts) << closed << " " << stop_at;
    }
  }
}

// The Python package may run from several threads at once: default runs
// take turns at the process-wide store, exact runs need none.
TEST(RunTest, RunsFromSeveralThreadsAtOnceGiveTheirOwnResults) {
  std::mt19937 rng(36);
  RandomBaseShape shape;
  shape.lines = 300;
  std::vector<std::vector<quadmine_closed::Quadruple>> bases;
  for (int n = 0; n < 4; ++n) bases.push_back(records_of(random_base(rng, shape)));
  for (const bool closed : {false, true}) {
    const RunRequest request = request_of(closed, {1, 1, 1, 1}, 2);
    std::vector<RecordingOutput> alone(bases.size()), together(bases.size());
    for (size_t n = 0; n < bases.size(); ++n) run(request, RunBase{nullptr, "base", &bases[n]}, alone[n]);
    std::vector<std::thread> threads;
    for (size_t n = 0; n < bases.size(); ++n) {
      threads.emplace_back([&, n] { run(request, RunBase{nullptr, "base", &bases[n]}, together[n]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t n = 0; n < bases.size(); ++n) {
      EXPECT_EQ(together[n].concepts, alone[n].concepts) << closed << " " << n;
      EXPECT_EQ(untimed(together[n].messages), untimed(alone[n].messages)) << closed << " " << n;
    }
  }
}
