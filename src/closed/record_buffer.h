#ifndef QUADMINE_CLOSED_RECORD_BUFFER_H_
#define QUADMINE_CLOSED_RECORD_BUFFER_H_

// Where the exact mode's records go on their way to the sink: straight
// through on one thread, or held per task so that tasks finished out of
// order still reach the sink in search order.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "closed/closed_miner.h"

namespace quadmine_closed {

// One record: the original identifiers of its users, tags, resources and
// values, each ascending.
using RecordSets = std::array<std::vector<int32_t>, 4>;

// Where a search's concepts go.
class RecordOut {
 public:
  virtual ~RecordOut() = default;
  // Takes one record whose box misses `absent` tuples of the base. May
  // throw what the sink throws, std::bad_alloc, or TemporaryFileError.
  virtual void put(const RecordSets& sets, uint64_t absent) = 0;
  // Takes the record of an exact box.
  void put(const RecordSets& sets) { put(sets, 0); }
};

// Hands each record to the sink at once.
class SinkOut : public RecordOut {
 public:
  explicit SinkOut(ConceptSink& sink) : sink_(sink) {}
  using RecordOut::put;
  void put(const RecordSets& s, uint64_t absent) override { sink_.take(s[0], s[1], s[2], s[3], absent); }

 private:
  ConceptSink& sink_;
};

// The directory for temporary files: $TMPDIR when set and not empty,
// otherwise /tmp.
std::string temporary_directory();

// Records kept as [four sizes, the absent tuples' count in two halves, then
// the ids], in memory up to
// `memory_bound` values, the rest appended to a temporary file in
// temporary_directory() that has no name (it vanishes with the process,
// whatever ends it). Every write is checked when it happens: a temporary
// file that cannot be made, written (a full disk) or read back throws
// TemporaryFileError naming the directory and the cause, and the records
// are then lost, so the run must fail.
//
// With `stop` (a sink's stop_flag()), put throws MiningStopped instead once
// the flag reads true: the records would never reach the sink.
class BufferOut : public RecordOut {
 public:
  explicit BufferOut(size_t memory_bound, const std::atomic<bool>* stop = nullptr);
  ~BufferOut() override;
  BufferOut(const BufferOut&) = delete;
  BufferOut& operator=(const BufferOut&) = delete;

  using RecordOut::put;
  void put(const RecordSets& s, uint64_t absent) override;

  // Hands every record to `sink` in the order they were put, then is
  // empty. Throws TemporaryFileError when the file cannot be read back, or
  // what the sink throws.
  void replay(ConceptSink& sink);

  // Values written to the temporary file so far (for tests).
  size_t spilled_values() const { return spilled_; }

 private:
  void spill();

  const size_t memory_bound_;
  const std::atomic<bool>* const stop_;
  std::vector<int32_t> data_;
  int spill_fd_ = -1;
  size_t spilled_ = 0;  // values in the file
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_RECORD_BUFFER_H_
