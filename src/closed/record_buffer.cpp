#include "closed/record_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    size_t total = kHeader;
    for (size_t k = 0; k < 4; ++k) total += static_cast<size_t>(v[at + k]);
    if (at + total > v.size()) break;
    const uint64_t absent =
        static_cast<uint32_t>(v[at + 4]) | (static_cast<uint64_t>(static_cast<uint32_t>(v[at + 5])) << 32);
    const int32_t* p = v.data() + at + kHeader;
    std::array<std::span<const int32_t>, 4> sets;
    for (size_t k = 0; k < 4; ++k) {
      sets[k] = std::span<const int32_t>(p, static_cast<size_t>(v[at + k]));
      p += v[at + k];
    }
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

BufferOut::BufferOut(size_t memory_bound, const std::atomic<bool>* stop)
    : memory_bound_(std::max<size_t>(memory_bound, 1)), stop_(stop) {}

BufferOut::~BufferOut() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
}

void BufferOut::put(const RecordSets& s, uint64_t absent) {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) throw MiningStopped();
  for (const auto& set : s) data_.push_back(static_cast<int32_t>(set.size()));
  data_.push_back(static_cast<int32_t>(static_cast<uint32_t>(absent)));
  data_.push_back(static_cast<int32_t>(static_cast<uint32_t>(absent >> 32)));
  for (const auto& set : s) data_.insert(data_.end(), set.begin(), set.end());
  if (data_.size() >= memory_bound_) spill();
}

void BufferOut::spill() {
  if (spill_fd_ < 0) {
    spill_fd_ = open_anonymous_file(temporary_directory());
    if (spill_fd_ < 0) fail("cannot make a temporary file in", errno);
  }
  const char* bytes = reinterpret_cast<const char*>(data_.data());
  size_t left = data_.size() * sizeof(int32_t);
  while (left > 0) {
    const ssize_t wrote = ::write(spill_fd_, bytes, left);
    if (wrote < 0 && errno == EINTR) continue;
    // A short write that makes no progress means the disk is full.
    if (wrote <= 0) fail("cannot write a temporary file in", wrote < 0 ? errno : ENOSPC);
    bytes += wrote;
    left -= static_cast<size_t>(wrote);
  }
  spilled_ += data_.size();
  data_.clear();
}

void BufferOut::replay(ConceptSink& sink) {
  std::vector<int32_t> pending;
  if (spill_fd_ >= 0) {
    std::vector<int32_t> chunk(std::max<size_t>(memory_bound_, 1024));
    off_t offset = 0;
    for (size_t left = spilled_; left > 0;) {
      const size_t want = std::min(left, chunk.size()) * sizeof(int32_t);
      const ssize_t got = ::pread(spill_fd_, chunk.data(), want, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || static_cast<size_t>(got) % sizeof(int32_t) != 0) {
        fail("cannot read back a temporary file in", got < 0 ? errno : EIO);
      }
      const size_t values = static_cast<size_t>(got) / sizeof(int32_t);
      offset += got;
      left -= values;
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(values));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(drain(pending, sink)));
    }
    ::close(spill_fd_);
    spill_fd_ = -1;
    spilled_ = 0;
  }
  pending.insert(pending.end(), data_.begin(), data_.end());
  drain(pending, sink);
  std::vector<int32_t>().swap(data_);
}

}  // namespace quadmine_closed
