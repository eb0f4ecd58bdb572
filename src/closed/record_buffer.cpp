/*
 * Keeps records as flat runs of 32-bit values and plays them back in the order they were put.
 * BufferOut::put encodes a record at the end of a vector in memory, and once that reaches the
 * bound the whole vector goes to a SpillFile as one chunk. replay reads the chunks back in order,
 * then the values still in memory, and drain decodes both for the sink. Buffers may share a
 * SpillFile, whose atomic end offset gives each append a range of its own.
 */
#include "closed/record_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <span>
#include <unistd.h>

namespace quadmine_closed {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw TemporaryFileError(what + " " + temporary_directory() + " (" + std::strerror(error) + ")");
}

// A file in `directory` that no other process can see: O_TMPFILE where the
// file system has it, otherwise a name removed at once.
int open_anonymous_file(const std::string& directory) {
#ifdef O_TMPFILE
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only errors that can mean O_TMPFILE is unsupported lead to the named file; any other, such as
  // a missing directory, goes back to the caller in errno.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string name = directory + "/.quadmine-spill-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.c_str());
  return named;
}

// A record's values before its ids: four sizes, two halves of its count
// of absent tuples.
constexpr size_t kHeader = 6;

// Hands the complete records at the front of `v` to the sink; returns how
// many values they took.
size_t drain(std::span<const int32_t> v, ConceptSink& sink) {
  size_t at = 0;
  while (at + kHeader <= v.size()) {
    // Sizes 2, 1, 1 and 3 give 6 + 7 = 13 values; with only 10 left, the record stays for the
    // caller.
    size_t total = kHeader;
    for (size_t k = 0; k < 4; ++k) total += static_cast<size_t>(v[at + k]);
    if (at + total > v.size()) break;
    // Each half passes through uint32_t first, as a negative int32_t would otherwise extend its
    // sign into the upper 32 bits.
    const uint64_t absent =
        static_cast<uint32_t>(v[at + 4]) | (static_cast<uint64_t>(static_cast<uint32_t>(v[at + 5])) << 32);
    const int32_t* p = v.data() + at + kHeader;
    std::array<std::span<const int32_t>, 4> sets;
    for (size_t k = 0; k < 4; ++k) {
      sets[k] = std::span<const int32_t>(p, static_cast<size_t>(v[at + k]));
      p += v[at + k];
    }
    // The spans point into `v`, which replay changes after drain returns.
    sink.take(sets[0], sets[1], sets[2], sets[3], absent);
    at += total;
  }
  return at;
}

}  // namespace

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return "/tmp";
}

SpillFile::~SpillFile() {
  const int fd = fd_.load();
  if (fd >= 0) ::close(fd);
}

int SpillFile::descriptor() {
  int fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const std::lock_guard<std::mutex> lock(open_mutex_);
  // Another thread may have made the file while this one waited for the lock.
  fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = open_anonymous_file(temporary_directory());
  if (fd < 0) fail("cannot make a temporary file in", errno);
  fd_.store(fd, std::memory_order_release);
  return fd;
}

uint64_t SpillFile::append(std::span<const int32_t> values) {
  const int fd = descriptor();
  size_t left = values.size_bytes();
  // Reserving the bytes before writing lets threads write at once without overlap: two appends of
  // 100 values get offsets 0 and 400.
  const uint64_t at = end_.fetch_add(left);
  const char* bytes = reinterpret_cast<const char*>(values.data());
  uint64_t offset = at;
  while (left > 0) {
    const ssize_t wrote = ::pwrite(fd, bytes, left, static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    // A short write that makes no progress means the disk is full.
    if (wrote <= 0) fail("cannot write a temporary file in", wrote < 0 ? errno : ENOSPC);
    bytes += wrote;
    offset += static_cast<uint64_t>(wrote);
    left -= static_cast<size_t>(wrote);
  }
  return at;
}

void SpillFile::read(uint64_t at, size_t count, int32_t* into) {
  const int fd = descriptor();
  char* bytes = reinterpret_cast<char*>(into);
  size_t left = count * sizeof(int32_t);
  while (left > 0) {
    const ssize_t got = ::pread(fd, bytes, left, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the file ended before `count` values were read, which sets no errno, hence
    // EIO.
    if (got <= 0) fail("cannot read back a temporary file in", got < 0 ? errno : EIO);
    bytes += got;
    at += static_cast<uint64_t>(got);
    left -= static_cast<size_t>(got);
  }
}

void SpillFile::release(uint64_t at, size_t count) {
#ifdef FALLOC_FL_PUNCH_HOLE
  // Where holes cannot be punched the file only keeps its size.
  const int fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) {
    (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                      static_cast<off_t>(count * sizeof(int32_t)));
  }
#else
  (void)at;
  (void)count;
#endif
}

// `own_spill_` is declared before `spill_`, so it is already made when `spill_` takes its pointer.
BufferOut::BufferOut(size_t memory_bound, SpillFile* spill, const std::atomic<bool>* stop)
    : memory_bound_(std::max<size_t>(memory_bound, 1)),
      own_spill_(spill == nullptr ? std::make_unique<SpillFile>() : nullptr),
      spill_(spill == nullptr ? own_spill_.get() : spill),
      stop_(stop) {}

BufferOut::~BufferOut() {
  // Chunks remain here when replay never ran or threw partway; a shared file would otherwise keep
  // their space.
  for (const auto& [at, count] : chunks_) spill_->release(at, count);
}

void BufferOut::put(const RecordSets& s, uint64_t absent) {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw RunStopped();
  for (const auto& set : s) data_.push_back(static_cast<int32_t>(set.size()));
  data_.push_back(static_cast<int32_t>(static_cast<uint32_t>(absent)));
  data_.push_back(static_cast<int32_t>(static_cast<uint32_t>(absent >> 32)));
  for (const auto& set : s) data_.insert(data_.end(), set.begin(), set.end());
  // Checked only after a whole record, so a chunk never ends inside one. With a bound of 10, a
  // record of 7 values stays in memory and a second one spills all 14.
  if (data_.size() >= memory_bound_) spill();
}

void BufferOut::spill() {
  chunks_.emplace_back(spill_->append(data_), data_.size());
  spilled_ += data_.size();
  data_.clear();
}

void BufferOut::replay(ConceptSink& sink) {
  std::vector<int32_t> pending;
  for (const auto& [at, count] : chunks_) {
    const size_t kept = pending.size();
    pending.resize(kept + count);
    spill_->read(at, count, pending.data() + kept);
    spill_->release(at, count);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(drain(pending, sink)));
  }
  chunks_.clear();
  spilled_ = 0;
  pending.insert(pending.end(), data_.begin(), data_.end());
  drain(pending, sink);
  // Swapping with an empty vector frees the memory, which clear() would keep as capacity.
  std::vector<int32_t>().swap(data_);
}

}  // namespace quadmine_closed
