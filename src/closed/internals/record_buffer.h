#ifndef QUADMINE_CLOSED_INTERNALS_RECORD_BUFFER_H_
#define QUADMINE_CLOSED_INTERNALS_RECORD_BUFFER_H_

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
  uint64_t append(std::span<const uint8_t> values);
  // Reads `count` bytes written at `at` into `into`.
  void read(uint64_t at, size_t count, uint8_t* into);
  // The `count` bytes at `at` will not be read again.
  void release(uint64_t at, size_t count);

 private:
  int descriptor();

  std::mutex open_mutex_;
  std::atomic<int> fd_{-1};
  std::atomic<uint64_t> end_{0};  // bytes reserved so far
};

// Values of records that the buffers of one run may hold in memory together:
// a budget shared as the output comes, rather than an equal share each,
// since most buffers of a window are small and a few (the long tasks) are
// large. Safe to use from several threads at once.
// Measured in values of 4 bytes, as the buffers' bounds are.
struct SharedBudget {
  explicit SharedBudget(size_t limit_values) : limit(limit_values * sizeof(int32_t)) {}
  const size_t limit;           // bytes
  std::atomic<size_t> held{0};  // bytes reserved by the buffers
};

// Records kept in a compact form (see record_buffer.cpp) in memory, the rest appended to `spill` (or to a SpillFile of
// its own when null), which must outlive the buffer. Without `budget`, the
// buffer spills whenever it holds `memory_bound` values; with it (which must
// outlive the buffer too), only once the buffers sharing it hold more than
// its limit together, and then only when this one holds `memory_bound`
// values at least, so that each write is large beside the system call (the
// buffers being filled at one time may each pass the limit by that much;
// seal() spills the buffers that only wait). Every write is checked when it happens; a failure throws
// TemporaryFileError, and the records are then lost, so the run must fail.
// With `stop` (the run's stop flag, see OrderedTasks), put() throws
// MiningStopped once *stop is true (read without ordering: it only ends the
// task sooner): the run has failed elsewhere or met a limit, and the
// records would never reach the sink.
// With `formatter` (the sink's, see ConceptSink::formatter, which must
// outlive the buffer), put() keeps each record as the formatter's bytes,
// formatted on the thread that calls put(), and replay() hands them to the
// sink's take_formatted: the thread that replays then only copies bytes.
// The bounds and the budget count those bytes as they count the compact
// form.
class BufferOut : public RecordOut {
 public:
  explicit BufferOut(size_t memory_bound, SpillFile* spill = nullptr, const std::atomic<bool>* stop = nullptr,
                     SharedBudget* budget = nullptr, const ConceptFormatter* formatter = nullptr);
  ~BufferOut() override;
  BufferOut(const BufferOut&) = delete;
  BufferOut& operator=(const BufferOut&) = delete;

  using RecordOut::put;
  void put(const RecordSets& s, uint64_t absent) override;

  // Hands every record to `sink` in the order they were put (to
  // take_formatted with a formatter, otherwise to take), then is empty.
  // Throws TemporaryFileError when the file cannot be read back, or what
  // the sink throws.
  void replay(ConceptSink& sink);

  // Called once no more records come, for a buffer that waits its turn:
  // spills what it holds when the buffers sharing its budget pass the
  // limit, and gives back the memory reserved beyond what it holds. Throws
  // TemporaryFileError as put() does.
  void seal();

  // Spills to `file` (which must outlive the buffer) from now on, in place
  // of the file given to the constructor: for the thread that fills the
  // buffer to write a file of its own. Only before the first spill.
  void spill_to(SpillFile& file) { spill_ = &file; }

  // Bytes written to the temporary file so far (for tests).
  size_t spilled_values() const { return spilled_; }

 private:
  // Values of a block: records are kept in blocks of this size (or one of
  // their own when larger), whole, so that a block or a spilled chunk can
  // be replayed alone, and so that memory is taken and given back in
  // pieces the allocator reuses: vectors grown by doubling to many MiB,
  // freed on the calling thread, raised glibc's threshold for mapping
  // memory and left the workers' heaps fragmented (curl-quads.txt on 7
  // threads: 129 MiB at the peak against 96 with the threshold fixed).
  static constexpr size_t kBlockBytes = size_t{1} << 16;

  void spill();
  // Counts `values` more bytes held, and spills when the bounds say so.
  void written(size_t values);
  // The record as the formatter's bytes, each preceded by its length.
  void put_formatted(const RecordSets& s, uint64_t absent);
  // Hands the records of `v`, whole records, to `sink`.
  void drain(std::span<const uint8_t> v, ConceptSink& sink) const;
  // A block with room for `values` more values, the last one.
  std::vector<uint8_t>& block_for(size_t values);
  // Adds `values` (negative: takes) to the memory counted in budget_.
  void count(std::ptrdiff_t values);

  const size_t memory_bound_;
  std::unique_ptr<SpillFile> own_spill_;
  SpillFile* spill_;
  const std::atomic<bool>* const stop_;
  SharedBudget* const budget_;
  const ConceptFormatter* const formatter_;
  std::string text_;  // put_formatted()'s bytes of one record
  std::vector<std::vector<uint8_t>> blocks_;
  size_t held_ = 0;     // bytes of records in blocks_
  size_t counted_ = 0;  // the blocks' capacities in bytes, as counted in budget_
  // Where the spilled bytes lie in the file, in order: place, count.
  std::vector<std::pair<uint64_t, size_t>> chunks_;
  size_t spilled_ = 0;  // bytes in the file
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_RECORD_BUFFER_H_
