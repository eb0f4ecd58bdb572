#include "closed/internals/record_buffer.h"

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

// Moves `count` bytes between `bytes` and the file `fd` at `offset` by
// `transfer` (pread or pwrite), again after a signal or a short transfer;
// one that moves nothing fails with `none` (a full disk for a write, the
// file's end for a read), an error with its own cause.
template <class Transfer, class Byte>
void transfer_whole(Transfer transfer, int fd, Byte* bytes, size_t count, uint64_t offset, const char* what,
                    int none) {
  while (count > 0) {
    const ssize_t moved = transfer(fd, bytes, count, static_cast<off_t>(offset));
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) fail(what, moved < 0 ? errno : none);
    bytes += moved;
    offset += static_cast<uint64_t>(moved);
    count -= static_cast<size_t>(moved);
  }
}

// A file in `directory` that no other process can see: O_TMPFILE where the
// file system has it, otherwise a name removed at once.
int open_anonymous_file(const std::string& directory) {
#ifdef O_TMPFILE
  const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string name = directory + "/.quadmine-spill-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.c_str());
  return named;
}

// Records are kept compact: each set's size, the count of absent tuples,
// then each set's ids as differences from the one before (the first from
// 0), zigzagged, all as base-128 varints. Ids come ascending, so most take
// one byte: grid11's records took a quarter of their 4-byte form, held or
// spilled.
uint8_t* put_varint(uint64_t v, uint8_t* out) {
  while (v >= 0x80) {
    *out++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<uint8_t>(v);
  return out;
}

uint64_t get_varint(const uint8_t*& p) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *p++;
    v |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return v;
  }
}

// The most bytes one record of `ids` ids can take.
size_t most_bytes(size_t ids) { return 10 * (5 + ids); }

// Hands every record of `v`, which holds whole records in the compact
// form, to the sink.
void drain_sets(std::span<const uint8_t> v, ConceptSink& sink) {
  std::array<std::vector<int32_t>, 4> sets;
  const uint8_t* p = v.data();
  const uint8_t* end = v.data() + v.size();
  while (p < end) {
    std::array<size_t, 4> sizes;
    for (size_t k = 0; k < 4; ++k) sizes[k] = static_cast<size_t>(get_varint(p));
    const uint64_t absent = get_varint(p);
    for (size_t k = 0; k < 4; ++k) {
      sets[k].resize(sizes[k]);
      int64_t last = 0;
      for (size_t i = 0; i < sizes[k]; ++i) {
        const uint64_t z = get_varint(p);
        last += static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
        sets[k][i] = static_cast<int32_t>(last);
      }
    }
    sink.take(sets[0], sets[1], sets[2], sets[3], absent);
  }
}

// Hands every record of `v`, whole records each formatted by the sink's
// formatter and preceded by its length, to the sink.
void drain_formatted(std::span<const uint8_t> v, ConceptSink& sink) {
  const uint8_t* p = v.data();
  const uint8_t* end = v.data() + v.size();
  while (p < end) {
    const size_t length = static_cast<size_t>(get_varint(p));
    sink.take_formatted(std::string_view(reinterpret_cast<const char*>(p), length));
    p += length;
  }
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
  fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  fd = open_anonymous_file(temporary_directory());
  if (fd < 0) fail("cannot make a temporary file in", errno);
  fd_.store(fd, std::memory_order_release);
  return fd;
}

uint64_t SpillFile::append(std::span<const uint8_t> values) {
  const uint64_t at = end_.fetch_add(values.size_bytes());
  transfer_whole(::pwrite, descriptor(), values.data(), values.size_bytes(), at,
                 "cannot write a temporary file in", ENOSPC);
  return at;
}

void SpillFile::read(uint64_t at, size_t count, uint8_t* into) {
  transfer_whole(::pread, descriptor(), into, count, at, "cannot read back a temporary file in", EIO);
}

void SpillFile::release(uint64_t at, size_t count) {
#ifdef FALLOC_FL_PUNCH_HOLE
  // Where holes cannot be punched the file only keeps its size.
  const int fd = fd_.load(std::memory_order_acquire);
  if (fd >= 0) {
    (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at),
                      static_cast<off_t>(count));
  }
#else
  (void)at;
  (void)count;
#endif
}

BufferOut::BufferOut(size_t memory_bound, SpillFile* spill, const std::atomic<bool>* stop, SharedBudget* budget,
                     const ConceptFormatter* formatter)
    : memory_bound_(std::max<size_t>(memory_bound, 1) * sizeof(int32_t)),
      own_spill_(spill == nullptr ? std::make_unique<SpillFile>() : nullptr),
      spill_(spill == nullptr ? own_spill_.get() : spill),
      stop_(stop),
      budget_(budget),
      formatter_(formatter) {}

BufferOut::~BufferOut() {
  count(-static_cast<std::ptrdiff_t>(counted_));
  for (const auto& [at, count] : chunks_) spill_->release(at, count);
}

void BufferOut::count(std::ptrdiff_t values) {
  if (budget_ == nullptr || values == 0) return;
  if (values > 0) {
    budget_->held.fetch_add(static_cast<size_t>(values), std::memory_order_relaxed);
  } else {
    budget_->held.fetch_sub(static_cast<size_t>(-values), std::memory_order_relaxed);
  }
  counted_ = static_cast<size_t>(static_cast<std::ptrdiff_t>(counted_) + values);
}

std::vector<uint8_t>& BufferOut::block_for(size_t values) {
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < values) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockBytes, values));
    count(static_cast<std::ptrdiff_t>(blocks_.back().capacity()));
  }
  return blocks_.back();
}

void BufferOut::put(const RecordSets& s, uint64_t absent) {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw MiningStopped();
  if (formatter_ != nullptr) {
    put_formatted(s, absent);
    return;
  }
  size_t ids = 0;
  for (const auto& set : s) ids += set.size();
  std::vector<uint8_t>& block = block_for(most_bytes(ids));
  const size_t before = block.size();
  // Within the capacity block_for() left, so no reallocation.
  block.resize(before + most_bytes(ids));
  uint8_t* const start = block.data() + before;
  uint8_t* p = start;
  for (const auto& set : s) p = put_varint(set.size(), p);
  p = put_varint(absent, p);
  for (const auto& set : s) {
    int64_t last = 0;
    for (const int32_t id : set) {
      const int64_t d = static_cast<int64_t>(id) - last;
      p = put_varint((static_cast<uint64_t>(d) << 1) ^ static_cast<uint64_t>(d >> 63), p);
      last = id;
    }
  }
  const size_t values = static_cast<size_t>(p - start);
  block.resize(before + values);
  written(values);
}

void BufferOut::written(size_t values) {
  held_ += values;
  if (held_ < memory_bound_) return;
  if (budget_ == nullptr || budget_->held.load(std::memory_order_relaxed) > budget_->limit) spill();
}

void BufferOut::put_formatted(const RecordSets& s, uint64_t absent) {
  text_.clear();
  formatter_->format(s[0], s[1], s[2], s[3], absent, text_);
  // A length takes at most 10 bytes.
  std::vector<uint8_t>& block = block_for(10 + text_.size());
  const size_t before = block.size();
  block.resize(before + 10 + text_.size());
  uint8_t* p = put_varint(text_.size(), block.data() + before);
  std::memcpy(p, text_.data(), text_.size());
  p += text_.size();
  const size_t values = static_cast<size_t>(p - (block.data() + before));
  block.resize(before + values);
  written(values);
}

void BufferOut::drain(std::span<const uint8_t> v, ConceptSink& sink) const {
  if (formatter_ != nullptr) {
    drain_formatted(v, sink);
  } else {
    drain_sets(v, sink);
  }
}

void BufferOut::seal() {
  // A buffer that waits is spilled whatever it holds once the budget is
  // passed: the many small ones of a window would otherwise hold far more
  // than the budget together.
  if (budget_ != nullptr && held_ > 0 && budget_->held.load(std::memory_order_relaxed) > budget_->limit) spill();
  std::string().swap(text_);
  if (blocks_.empty()) return;
  std::vector<uint8_t>& last = blocks_.back();
  const size_t before = last.capacity();
  if (last.empty()) {
    blocks_.pop_back();
    count(-static_cast<std::ptrdiff_t>(before));
  } else if (before > 2 * last.size()) {
    last.shrink_to_fit();
    count(-static_cast<std::ptrdiff_t>(before - last.capacity()));
  }
}

void BufferOut::spill() {
  for (std::vector<uint8_t>& block : blocks_) {
    if (block.empty()) continue;
    chunks_.emplace_back(spill_->append(block), block.size());
    spilled_ += block.size();
  }
  held_ = 0;
  // The last block is kept for the records to come.
  while (blocks_.size() > 1) {
    count(-static_cast<std::ptrdiff_t>(blocks_.front().capacity()));
    blocks_.erase(blocks_.begin());
  }
  if (!blocks_.empty()) blocks_.back().clear();
}

void BufferOut::replay(ConceptSink& sink) {
  // Every chunk and every block holds whole records.
  std::vector<uint8_t> pending;
  for (const auto& [at, count] : chunks_) {
    pending.resize(count);
    spill_->read(at, count, pending.data());
    spill_->release(at, count);
    drain(pending, sink);
  }
  chunks_.clear();
  spilled_ = 0;
  for (const std::vector<uint8_t>& block : blocks_) drain(block, sink);
  blocks_.clear();
  held_ = 0;
  count(-static_cast<std::ptrdiff_t>(counted_));
}

}  // namespace quadmine_closed
