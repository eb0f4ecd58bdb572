// The per-task record buffer: order kept across its temporary file, the
// file made where TMPDIR says, and every failure of the file reported.

#include "closed/internals/record_buffer.h"
#include "collecting_sink.h"
#include "text_sink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using quadmine_closed::BufferOut;
using quadmine_closed::RecordSets;
using quadmine_closed::TemporaryFileError;

std::vector<RecordSets> sample_records(int count) {
  std::vector<RecordSets> records;
  for (int i = 0; i < count; ++i) {
    records.push_back({std::vector<int32_t>{i, i + 1}, std::vector<int32_t>(static_cast<size_t>(i % 5), -i),
                       std::vector<int32_t>{std::numeric_limits<int32_t>::min(), 7},
                       std::vector<int32_t>{i * 3, std::numeric_limits<int32_t>::max()}});
  }
  return records;
}

// Sets TMPDIR for its lifetime.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const char* value) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    // Copied into a string because the pointer from getenv may not survive the setenv or unsetenv
    // below.
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", value, 1);
    }
  }
  ~ScopedTmpdir() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Tells an unset TMPDIR from an empty one, so that the destructor restores either exactly.
  bool had_ = false;
  std::string old_;
};

// Each record keeps its count of absent tuples, however large, beside it.
uint64_t sample_absent(size_t i) {
  // 4294967295 is the largest 32-bit count and 4294967296 the first beyond it, so a count cut to
  // 32 bits would come back as 0.
  const uint64_t counts[] = {0, 1, 4294967295u, 4294967296u, 123456789012345u};
  return counts[i % 5];
}

TEST(RecordBufferTest, ReplaysInOrderWhateverTheMemoryBound) {
  const std::vector<RecordSets> records = sample_records(300);
  for (size_t bound : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
    SCOPED_TRACE(bound);
    BufferOut buffer(bound);
    for (size_t i = 0; i < records.size(); ++i) buffer.put(records[i], sample_absent(i));
    // The 300 records hold 2100 values in their sets: the bounds 1, 7 and 64 must spill, while 1
    // << 20 keeps everything in memory.
    EXPECT_EQ(buffer.spilled_values() > 0, bound < 1000);
    CollectingSink sink;
    buffer.replay(sink);
    ASSERT_EQ(sink.records.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(sink.records[i], records[i]) << i;
      EXPECT_EQ(sink.absent[i], sample_absent(i)) << i;
    }
  }
}

// With the sink's formatter, each record is kept as its bytes and replayed
// as them, in order, spilled or not: records of no bytes at all too.
TEST(RecordBufferTest, FormattedRecordsReplayAsTheirBytesWhateverTheMemoryBound) {
  class Nothing : public quadmine_closed::ConceptFormatter {
   public:
    void format(std::span<const int32_t>, std::span<const int32_t>, std::span<const int32_t>,
                std::span<const int32_t>, uint64_t, std::string&) const override {}
  };
  const LineFormatter lines;
  const Nothing nothing;
  const std::vector<RecordSets> records = sample_records(300);
  for (const quadmine_closed::ConceptFormatter* formatter :
       {static_cast<const quadmine_closed::ConceptFormatter*>(&lines),
        static_cast<const quadmine_closed::ConceptFormatter*>(&nothing)}) {
    std::string expected;
    for (size_t i = 0; i < records.size(); ++i) {
      formatter->format(records[i][0], records[i][1], records[i][2], records[i][3], sample_absent(i), expected);
    }
    for (size_t bound : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
      SCOPED_TRACE(testing::Message() << "bound " << bound << (formatter == &lines ? ", lines" : ", nothing"));
      BufferOut buffer(bound, nullptr, nullptr, nullptr, formatter);
      for (size_t i = 0; i < records.size(); ++i) buffer.put(records[i], sample_absent(i));
      EXPECT_EQ(buffer.spilled_values() > 0, bound < 1000);
      TextSink sink(true);
      buffer.replay(sink);
      EXPECT_EQ(sink.taken, 0u);
      EXPECT_EQ(sink.formatted, records.size());
      EXPECT_EQ(sink.text, expected);
    }
  }
}

// Buffers sharing a budget spill only once they pass it together, a
// running one only when it holds its least spill, a waiting one whatever
// it holds; each replays in order, and the budget counts nothing once they
// are replayed.
TEST(RecordBufferTest, BuffersSpillOnlyPastTheirSharedBudget) {
  struct Case {
    size_t limit;
    int records;  // of each buffer
    bool spilled_while_running;
    bool spilled_at_seal;
  };
  const Case cases[] = {
      {size_t{1} << 30, 300, false, false},  // within the budget
      {0, 300, true, true},                   // past it: large buffers spill as they fill
      {0, 2, false, true},                    // past it: small ones spill when they wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SCOPED_TRACE(c.records);
    const std::vector<RecordSets> records = sample_records(c.records);
    quadmine_closed::SharedBudget budget(c.limit);
    quadmine_closed::SpillFile spill;
    std::vector<std::unique_ptr<BufferOut>> buffers;
    for (int b = 0; b < 3; ++b) {
      buffers.push_back(std::make_unique<BufferOut>(64, &spill, nullptr, &budget));
      for (size_t i = 0; i < records.size(); ++i) buffers.back()->put(records[i], sample_absent(i));
      EXPECT_EQ(buffers.back()->spilled_values() > 0, c.spilled_while_running);
    }
    EXPECT_GT(budget.held.load(), 0u);
    for (auto& buffer : buffers) {
      buffer->seal();
      EXPECT_EQ(buffer->spilled_values() > 0, c.spilled_at_seal);
    }
    for (auto& buffer : buffers) {
      CollectingSink sink;
      buffer->replay(sink);
      ASSERT_EQ(sink.records.size(), records.size());
      for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(sink.records[i], records[i]) << i;
        EXPECT_EQ(sink.absent[i], sample_absent(i)) << i;
      }
    }
    EXPECT_EQ(budget.held.load(), 0u);
  }
}

TEST(RecordBufferTest, TemporaryDirectoryFollowsTmpdir) {
  {
    ScopedTmpdir unset(nullptr);
    EXPECT_EQ(quadmine_closed::temporary_directory(), "/tmp");
  }
  {
    ScopedTmpdir empty("");
    EXPECT_EQ(quadmine_closed::temporary_directory(), "/tmp");
  }
  ScopedTmpdir missing("/nonexistent/quadmine-tmp");
  EXPECT_EQ(quadmine_closed::temporary_directory(), "/nonexistent/quadmine-tmp");
  BufferOut buffer(1);
  try {
    // Record 0 has five values against a bound of one, so this put already needs the file.
    buffer.put(sample_records(1)[0]);
    FAIL() << "a temporary file in a missing directory was made";
  } catch (const TemporaryFileError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/quadmine-tmp"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}

// A full disk shows when the write happens, with its cause; the file size
// limit stands in for it.
void fill_past_the_file_size_limit() {
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{1 << 16, 1 << 16};
  setrlimit(RLIMIT_FSIZE, &limit);
  BufferOut buffer(256);
  try {
    for (const RecordSets& r : sample_records(100000)) buffer.put(r);
  } catch (const TemporaryFileError& e) {
    // The death test matches its pattern against stderr, and only this path exits with 0.
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(0);
  }
  std::exit(1);
}

TEST(RecordBufferDeathTest, FailedWriteIsReportedWithItsCause) {
  // This style runs the binary anew for the child, which then executes the statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fill_past_the_file_size_limit(), testing::ExitedWithCode(0), std::strerror(EFBIG));
}

}  // namespace
