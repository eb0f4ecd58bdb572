#include "run_common/progress.h"

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// What a Progress wrote to a temporary file, driven by a clock the test sets.
class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override { std::fclose(file_); }

  // Reading through to EOF leaves the position at the end, so later output is appended. C also
  // allows writing straight after reading only when the read hit end of file, so the loop must not
  // stop early.
  std::string written() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

  std::FILE* file_ = nullptr;
  double now_ = 100.0;
};

TEST_F(ProgressTest, QuietDuringTheFirstSecondThenThrottledAndCleared) {
  {
    Progress progress(file_, true, [this] { return now_; });
    progress.start("Extraction de DS", 200);
    for (int done = 1; done <= 9; ++done) {
      now_ += 0.1;
      progress.update(done);
    }
    EXPECT_EQ(written(), "") << "nothing within the first second";
    now_ += 0.15;  // 1.05 s
    progress.update(10);
    EXPECT_EQ(written(), "\rExtraction de DS : 10/200 (5 %), 1 s\033[K");
    now_ += 0.1;
    progress.update(11);
    // Only 0.1 s after the last line, so this update is dropped. The next comes 0.3 s after that
    // line and is drawn.
    EXPECT_EQ(written().size(), std::string("\rExtraction de DS : 10/200 (5 %), 1 s\033[K").size())
        << "at most four lines a second";
    now_ += 0.2;
    progress.update(150);
    EXPECT_NE(written().find("\rExtraction de DS : 150/200 (75 %), 1 s\033[K"), std::string::npos);
    progress.finish();
    EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K") << "cleared at the end of the step";
    const std::size_t after_finish = written().size();
    progress.finish();
    // A total of 0 drops the "/total" and percentage. Time runs on across steps: 1.35 s + 1 s
    // shows as 2 s.
    progress.start("selection", 0);
    now_ += 1;
    progress.update(7);
    EXPECT_NE(written().find("\rselection : 7, 2 s\033[K", after_finish), std::string::npos);
  }
  EXPECT_EQ(written().substr(written().size() - 4), "\r\033[K") << "cleared when destroyed";
}

TEST_F(ProgressTest, ShowsNothingWhenNotATerminalOrDisabled) {
  {
    Progress not_a_terminal(file_);
    Progress disabled(file_, false, [this] { return now_; });
    EXPECT_FALSE(not_a_terminal.enabled());
    EXPECT_FALSE(disabled.enabled());
    not_a_terminal.start("Extraction de TS", 10);
    disabled.start("Extraction de TS", 10);
    // The clock moves 1000 s in all, far past the quiet first second and the throttling.
    for (int done = 0; done < 100000; ++done) {
      now_ += 0.01;
      not_a_terminal.update(done);
      disabled.update(done);
    }
  }
  EXPECT_EQ(written(), "");
}

TEST(ProgressTerminalTest, EnabledOnATerminal) {
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  std::FILE* out = fdopen(terminal, "w");
  ASSERT_NE(out, nullptr);
  {
    // The inner scope destroys the display before fclose, which also closes the terminal
    // descriptor; the controller is closed separately.
    Progress progress(out);
    EXPECT_TRUE(progress.enabled());
  }
  std::fclose(out);
  close(controller);
}

}  // namespace

// The default run stops inside a phase through this poll: it must come
// whether or not the line is shown, at its pace, and what it throws must
// leave update().
TEST_F(ProgressTest, PollsAtItsPaceShownOrNotAndLetsItsExceptionOut) {
  for (const bool shown : {false, true}) {
    double now = 10.0;
    Progress progress(file_, shown, [&now] { return now; });
    int polls = 0;
    progress.set_poll([&polls] { ++polls; });
    progress.start("Extraction de TS", 1000);
    for (int done = 1; done <= 1000; ++done) {
      now += 0.001;  // one second in all
      progress.update(done);
    }
    EXPECT_GE(polls, 10) << shown;
    EXPECT_LE(polls, 21) << shown;
    progress.set_poll([] { throw std::runtime_error("stop"); });
    bool stopped = false;
    for (int done = 1; done <= 1000 && !stopped; ++done) {
      now += 0.001;
      try {
        progress.update(done);
      } catch (const std::runtime_error&) {
        stopped = true;
      }
    }
    EXPECT_TRUE(stopped) << shown;
  }
}

// A step of slow updates after one of fast ones (the selection after the
// phases) must still poll at its pace: the stride learnt in the fast step
// would leave thousands of slow updates between two polls.
TEST_F(ProgressTest, EachStepPollsAtItsOwnPace) {
  double now = 10.0;
  Progress progress(file_, false, [&now] { return now; });
  int polls = 0;
  progress.set_poll([&polls] { ++polls; });
  progress.start("Extraction de TS", 1 << 20);
  for (int done = 1; done <= (1 << 20); ++done) {
    now += 1e-7;  // fast updates: the stride grows
    progress.update(done);
  }
  progress.start("Selection", 1000);
  polls = 0;
  for (int done = 1; done <= 100; ++done) {
    now += 0.01;  // one update every 10 ms, one second in all
    progress.update(done);
  }
  EXPECT_GE(polls, 10);
}
