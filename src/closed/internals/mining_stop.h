#ifndef QUADMINE_CLOSED_INTERNALS_MINING_STOP_H_
#define QUADMINE_CLOSED_INTERNALS_MINING_STOP_H_

// The limits of a run (MiningLimits, closed_miner.h): a sink in front of
// the real one that passes concepts until a limit is reached, then refuses
// the next one, and a flag every thread of the search reads to stop too.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>

#include "closed/closed_miner.h"

namespace quadmine_closed {

// Passes the concepts it takes to `sink` until a limit of `limits` is
// reached: the concept after the first max_concepts, or any concept once
// the deadline has passed (a thread of its own raises the flag then, so
// that threads that hand no concept to this sink see it as well). From
// then on take throws MiningStopped without passing anything, and
// stop_flag() reads true. So what reached `sink` is the first concepts
// taken, in the order taken. The flag is `flag` when given (the run's, see
// MiningOptions::stop): raised by another, it refuses the concepts as a
// limit does, cause() staying kNone. take must be called from one thread at
// a time; cause() and stop_flag() from any. Throws what `sink` throws; the
// constructor std::system_error when the timer thread cannot start.
class StoppingSink : public ConceptSink {
 public:
  // `sink` and `flag` must outlive this object.
  StoppingSink(const MiningLimits& limits, ConceptSink& sink, std::atomic<bool>* flag = nullptr);
  ~StoppingSink() override;
  StoppingSink(const StoppingSink&) = delete;
  StoppingSink& operator=(const StoppingSink&) = delete;

  void take(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
            std::span<const int32_t> values, uint64_t absent) override;
  std::atomic<bool>* stop_flag() override { return stopped_; }
  // The sink's formatter; take_formatted counts and refuses as take does.
  const ConceptFormatter* formatter() override { return sink_.formatter(); }
  void take_formatted(std::string_view bytes) override;

  // The concepts passed to the sink so far.
  uint64_t passed() const { return passed_; }

  // Why the flag was raised, kNone while it is not.
  StopCause cause() const { return static_cast<StopCause>(cause_.load(std::memory_order_acquire)); }

 private:
  // Raises the flag for `cause` unless it is raised already.
  void stop(StopCause cause);
  // Throws MiningStopped when the next concept must be refused.
  void check_next();
  void wait_for_deadline();

  const MiningLimits limits_;
  ConceptSink& sink_;
  uint64_t passed_ = 0;
  std::atomic<int> cause_{static_cast<int>(StopCause::kNone)};
  std::atomic<bool> own_flag_{false};
  std::atomic<bool>* const stopped_;  // `flag` or own_flag_
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::thread timer_;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_MINING_STOP_H_
