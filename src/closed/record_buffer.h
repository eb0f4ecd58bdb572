#ifndef QUADMINE_CLOSED_RECORD_BUFFER_H_
#define QUADMINE_CLOSED_RECORD_BUFFER_H_

// Where the exact mode's records go on their way to the sink: straight
// through on one thread, or held per task so that tasks finished out of
// order still reach the sink in search order.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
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

// Thrown by BufferOut::put once its stop flag is set: the run has failed
// elsewhere, and the records of the task would be lost anyway, so it ends
// at once rather than run to its end.
class RunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "the run was stopped"; }
};

// One temporary file in temporary_directory() that has no name (it
// vanishes with the process, whatever ends it), shared by the buffers of a
// run: a run keeps one file open however many of its buffers spill, and
// the space of records read back is given back to the file system where it
// can punch holes (most local file systems and tmpfs). Made at the first
// write. Safe to use from several threads at once. A file that cannot be
// made, written (a full disk) or read back throws TemporaryFileError
// naming the directory and the cause.
class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Writes `values` at a place of their own and returns where.
  uint64_t append(std::span<const int32_t> values);
  // Reads `count` values written at `at` into `into`.
  void read(uint64_t at, size_t count, int32_t* into);
  // The `count` values at `at` will not be read again.
  void release(uint64_t at, size_t count);

 private:
  int descriptor();

  std::mutex open_mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<uint64_t> end_{0};  // bytes reserved so far
};

// Records kept as [four sizes, the absent tuples' count in two halves, then
// the ids], in memory up to `memory_bound` values, the rest appended to
// `spill` (or to a SpillFile of its own when null), which must outlive the
// buffer. Every write is checked when it happens; a failure throws
// TemporaryFileError, and the records are then lost, so the run must fail.
// With `stop`, put() throws RunStopped once *stop is true (read without
// ordering: it only ends the task sooner).
class BufferOut : public RecordOut {
 public:
  explicit BufferOut(size_t memory_bound, SpillFile* spill = nullptr, const std::atomic<bool>* stop = nullptr);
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
  std::unique_ptr<SpillFile> own_spill_;
  SpillFile* const spill_;
  const std::atomic<bool>* const stop_;
  std::vector<int32_t> data_;
  // Where the spilled values lie in the file, in order: place, count.
  std::vector<std::pair<uint64_t, size_t>> chunks_;
  size_t spilled_ = 0;  // values in the file
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_RECORD_BUFFER_H_
