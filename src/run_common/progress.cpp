#include "run_common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// The run must last this long before anything is shown.
constexpr double kQuietSeconds = 1.0;
// At most this often is the line rewritten.
constexpr double kShowEverySeconds = 0.25;
// The clock is read about this often, the stride between reads adapting to
// the pace of the updates.
constexpr double kCheckEverySeconds = 0.02;
constexpr uint32_t kMaxStride = 1u << 16;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress(std::FILE* out)
    : Progress(out, out != nullptr && isatty(fileno(out)) == 1, steady_seconds) {}

Progress::Progress(std::FILE* out, bool enabled, Clock clock)
    : out_(out), enabled_(enabled && out != nullptr), clock_(std::move(clock)) {
  started_ = enabled_ ? clock_() : 0;
  last_checked_ = started_;
}

void Progress::set_poll(std::function<void()> poll) {
  poll_ = std::move(poll);
  if (poll_ && !enabled_) last_checked_ = clock_();
  last_polled_ = last_checked_;
}

Progress::~Progress() { finish(); }

void Progress::start(std::string_view step, int64_t total) {
  // A new step updates at its own pace: the clock is read at its first
  // update again, for the poll as for the line.
  calls_ = 0;
  stride_ = 1;
  if (!enabled_) return;
  finish();
  step_.assign(step);
  total_ = total;
  done_ = 0;
  last_shown_ = -1;
}

void Progress::update(int64_t done) {
  if (!enabled_ && !poll_) return;
  done_ = done;
  if (++calls_ < stride_) return;
  calls_ = 0;
  const double now = clock_();
  const double since_check = now - last_checked_;
  last_checked_ = now;
  if (since_check < kCheckEverySeconds / 2) {
    stride_ = std::min(stride_ * 2, kMaxStride);
  } else if (since_check > kCheckEverySeconds * 2 && stride_ > 1) {
    stride_ /= 2;
  }
  if (poll_ && now - last_polled_ >= kPollSeconds) {
    last_polled_ = now;
    poll_();
  }
  if (!enabled_) return;
  if (now - started_ < kQuietSeconds) return;
  if (last_shown_ >= 0 && now - last_shown_ < kShowEverySeconds) return;
  show(now);
}

void Progress::show(double now) {
  last_shown_ = now;
  const auto elapsed = static_cast<long long>(now - started_);
  if (total_ > 0) {
    // Capped because the count may exceed the total.
    const auto percent = static_cast<int>(std::min<int64_t>(100, done_ * 100 / total_));
    std::fprintf(out_, "\r%s : %lld/%lld (%d %%), %lld s\033[K", step_.c_str(),
                 static_cast<long long>(done_), static_cast<long long>(total_), percent, elapsed);
  } else {
    std::fprintf(out_, "\r%s : %lld, %lld s\033[K", step_.c_str(), static_cast<long long>(done_),
                 elapsed);
  }
  std::fflush(out_);
  line_shown_ = true;
}

void Progress::finish() {
  if (!enabled_ || !line_shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  line_shown_ = false;
}
