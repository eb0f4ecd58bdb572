/*
 * Each concept is checked against the limits before it is forwarded, while a timer thread, started
 * only for a deadline still ahead, sleeps until that deadline or the destructor's wake-up; both
 * end the run through stop().
 */
#include "closed/internals/mining_stop.h"

namespace quadmine_closed {

StoppingSink::StoppingSink(const MiningLimits& limits, ConceptSink& sink, std::atomic<bool>* flag)
    : limits_(limits), sink_(sink), stopped_(flag != nullptr ? flag : &own_flag_) {
  if (!limits_.deadline) return;
  // A deadline already past stops the first concept, however late the
  // timer thread would start.
  if (*limits_.deadline <= std::chrono::steady_clock::now()) {
    stop(StopCause::kTimeLimit);
    return;
  }
  timer_ = std::thread([this] { wait_for_deadline(); });
}

StoppingSink::~StoppingSink() {
  if (!timer_.joinable()) return;
  {
    // Without the mutex, the timer could miss the wake-up between testing ending_ and sleeping,
    // and join() would last until the deadline.
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  timer_.join();
}

void StoppingSink::take(std::span<const int32_t> users, std::span<const int32_t> tags,
                        std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) {
  check_next();
  sink_.take(users, tags, resources, values, absent);
  // Not reached when the sink throws, so a failed hand-over is not counted.
  ++passed_;
}

void StoppingSink::take_formatted(std::string_view bytes) {
  check_next();
  sink_.take_formatted(bytes);
  ++passed_;
}

void StoppingSink::check_next() {
  // With max_concepts 3, the fourth call finds passed_ at 3 and is refused; 0 sets no limit.
  if (limits_.max_concepts > 0 && passed_ == limits_.max_concepts) stop(StopCause::kMaxConcepts);
  if (stopped_->load(std::memory_order_acquire)) throw MiningStopped();
}

void StoppingSink::stop(StopCause cause) {
  int none = static_cast<int>(StopCause::kNone);
  // Succeeds only from kNone, so the first cause stays; stored before the flag, so whoever sees
  // the flag raised here sees its cause.
  cause_.compare_exchange_strong(none, static_cast<int>(cause), std::memory_order_acq_rel);
  stopped_->store(true, std::memory_order_release);
}

void StoppingSink::wait_for_deadline() {
  std::unique_lock<std::mutex> lock(mutex_);
  // False only when the deadline passes with ending_ unset, so destruction raises no flag.
  if (!ended_.wait_until(lock, *limits_.deadline, [this] { return ending_; })) stop(StopCause::kTimeLimit);
}

}  // namespace quadmine_closed
