#include "quadmine/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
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

// Keeps all a run gives its output, in order. It counts the steps the run
// has taken (each call that hands the output something: a message, a
// warning, open, the base mark, a concept, finish), notes that count at
// each poll, and throws Stop at the first poll once the run has taken
// `stop_after` steps (nullopt: never).
//
// Steps, not polls, place the stop: the default run also polls by the
// clock inside its phases, so the number of its polls varies with the
// machine's load, but for each poll the clock adds the run makes one at a
// fixed point with as many steps taken or more. A stop placed at the steps
// of any poll of a whole run is therefore reached by every run of the same
// request, however loaded the machine.
class RecordingOutput : public RunOutput {
 public:
  explicit RecordingOutput(std::optional<int> stop_after = std::nullopt) : stop_after_(stop_after) {}
  void write(std::string_view text) override {
    ++steps;
    messages.append(text);
  }
  void flush() override {}
  void warn(std::string_view text) override {
    ++steps;
    warnings.append(text);
  }
  void open() override {
    ++steps;
    events += "open ";
  }
  void mark_base(std::string_view) override { ++steps; }
  void add(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
           std::span<const int32_t> d, uint64_t absent) override {
    ++steps;
    std::ostringstream line;
    for (std::span<const int32_t> set : {u, t, r, d}) {
      for (int32_t id : set) line << id << ',';
      line << ';';
    }
    line << absent;
    concepts.push_back(line.str());
  }
  void finish() override {
    ++steps;
    events += "finish ";
  }
  void commit() override { events += "commit"; }
  void poll() override {
    polled_at.push_back(steps);
    if (stop_after_ && steps >= *stop_after_) throw Stop{};
  }
  bool process_goes_on() const override { return true; }

  std::string messages, warnings, events;
  std::vector<std::string> concepts;
  int steps = 0;
  std::vector<int> polled_at;  // the steps taken at each poll

 private:
  std::optional<int> stop_after_;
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
    // The places a poll falls in, by the steps taken before it.
    std::vector<int> places = whole.polled_at;
    places.erase(std::unique(places.begin(), places.end()), places.end());
    ASSERT_GT(places.size(), 3u) << closed;
    const size_t stride = std::max<size_t>(1, places.size() / 7);
    for (size_t n = 0; n < places.size(); n += stride) {
      const int stop_after = places[n];
      RecordingOutput stopped(stop_after);
      EXPECT_THROW(run(request, base, stopped), Stop) << closed << " " << stop_after;
      EXPECT_GE(stopped.steps, stop_after) << closed << " " << stop_after;
      EXPECT_EQ(stopped.events.find("commit"), std::string::npos) << closed << " " << stop_after;
      RecordingOutput again;
      run(request, base, again);
      EXPECT_EQ(again.concepts, whole.concepts) << closed << " " << stop_after;
      EXPECT_EQ(again.events, "open finish commit") << closed << " " << stop_after;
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
