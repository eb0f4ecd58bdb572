#ifndef QUADMINE_RUN_COMMON_PROGRESS_H_
#define QUADMINE_RUN_COMMON_PROGRESS_H_

// Progress of a long run, shown to a person watching a terminal: one line,
// rewritten in place, naming the current step, how far it is and the time
// elapsed, and cleared when the step ends. A run that ends within about a
// second shows nothing, and so does a run whose output is not a terminal,
// so that logs and pipes receive no progress at all.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class Progress {
 public:
  // Seconds on a steady clock.
  using Clock = std::function<double()>;

  // Shows on `out` (standard error by default) only when it is a terminal.
  // The run's time counts from construction.
  explicit Progress(std::FILE* out = stderr);

  // Shows on `out` when `enabled`, reading the time from `clock`: for
  // tests, and for callers that decide themselves.
  Progress(std::FILE* out, bool enabled, Clock clock);

  // Clears the line if one is shown.
  ~Progress();

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Begins a step of `total` units (0 when unknown), clearing the line of
  // the step before.
  void start(std::string_view step, int64_t total);

  // Records that `done` units of the current step are finished. Cheap
  // enough for an inner loop: the clock is read only every so many calls,
  // and the line is rewritten at most four times a second, only once the
  // run has lasted a second.
  void update(int64_t done);

  // Ends the step: clears the line if one is shown, so that what the
  // program writes next starts on a clean line.
  void finish();

  // Whether this instance ever writes anything.
  bool enabled() const { return enabled_; }

  // Calls `poll` from update(), on the updating thread, about every
  // kPollSeconds, shown or not: what update() lets out (a run told to
  // stop) leaves the step there. An empty function ends the polling.
  void set_poll(std::function<void()> poll);

  // How often update() polls.
  static constexpr double kPollSeconds = 0.05;

 private:
  void show(double now);

  std::FILE* out_;
  bool enabled_;
  Clock clock_;
  double started_;
  double last_shown_ = -1;
  double last_checked_ = 0;
  double last_polled_ = 0;
  std::function<void()> poll_;
  bool line_shown_ = false;
  std::string step_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  uint32_t calls_ = 0;
  uint32_t stride_ = 1;  // updates between two reads of the clock
};

#endif  // QUADMINE_RUN_COMMON_PROGRESS_H_
