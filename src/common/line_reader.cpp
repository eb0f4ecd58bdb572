/*
 * Cuts a byte source into lines held in one growing buffer. next() looks for a line end from
 * begin_ and, when none is settled, calls fill(), which drops the consumed bytes, makes room for a
 * block and reads once more. Lines are views into that buffer, so one holds only until fill() next
 * moves or reallocates it. Positions are buffer indexes; adding buffer_offset_ gives the source
 * offsets that seek_within() and restart() take.
 */
#include "common/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// A block of 0 becomes 1, since a request for no bytes would return 0 and pass for the end of the
// source.
LineReader::LineReader(ByteSource source, std::string name, std::string description, LineFormat format,
                       Failure failure, size_t block)
    : source_(std::move(source)),
      name_(std::move(name)),
      description_(std::move(description)),
      format_(std::move(format)),
      failure_(failure),
      block_(block == 0 ? 1 : block) {}

// The null source is never called: with at_end_ set, fill() returns before reaching it.
LineReader LineReader::over_text(std::string_view content, std::string name, LineFormat format,
                                 Failure failure) {
  format.max_length = SIZE_MAX;
  std::string description = name;
  LineReader reader(nullptr, std::move(name), std::move(description), std::move(format), failure, 1);
  // At least 1, because malloc(0) may return null, which would pass for exhausted memory.
  reader.capacity_ = std::max<size_t>(content.size(), 1);
  reader.buffer_.reset(static_cast<char*>(std::malloc(reader.capacity_)));
  if (reader.buffer_ == nullptr) throw std::bad_alloc();
  std::memcpy(reader.buffer_.get(), content.data(), content.size());
  reader.end_ = content.size();
  reader.at_end_ = true;
  reader.started_ = true;
  if (reader.format_.drop_byte_order_mark && content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    reader.begin_ = kByteOrderMark.size();
  }
  return reader;
}

bool LineReader::fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    const size_t shift = begin_;
    std::memmove(buffer_.get(), buffer_.get() + shift, end_ - shift);
    buffer_offset_ += shift;
    end_ -= shift;
    begin_ = 0;
    // Remembered searches hold buffer indexes, so they move with the bytes: after a shift of 10, a
    // hit at 14 becomes 4, and one at 6 is forgotten.
    for (Search* search : {&lf_, &cr_}) {
      if (search->found == kNone) {
        search->searched = search->searched >= shift ? search->searched - shift : 0;
      } else if (search->found < shift) {
        *search = Search{};
      } else {
        search->found -= shift;
      }
    }
  }
  const size_t needed = end_ + block_;
  if (capacity_ < needed) {
    // Doubles, but never past what the longest line allowed and a block
    // need; realloc moves a large buffer by remapping it, so memory stays
    // near the limit rather than the old buffer and the new one together.
    const size_t most = format_.max_length > SIZE_MAX / 4 ? SIZE_MAX / 4 : format_.max_length + 2 + block_;
    const size_t capacity = std::max(needed, std::min(2 * capacity_, most));
    // On failure the old block still belongs to buffer_; on success realloc has already disposed
    // of it, hence release() before reset().
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity));
    if (grown == nullptr) throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    capacity_ = capacity;
  }
  if (before_read_) before_read_();
  ssize_t count;
  do {
    count = source_(buffer_.get() + end_, block_);
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw failure_("cannot read " + description_ + ": " + std::strerror(errno));
  if (count == 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<size_t>(count);
  return true;
}

// Remembers the last hit and how far it looked, so a long line arriving in many blocks is not
// scanned again from its start after each fill().
size_t LineReader::find(char c, size_t from, Search& search) {
  if (search.found != kNone && search.found >= from) return search.found;
  // Up to `searched` nothing was found, unless a find was passed: then
  // what lies after it was never looked at.
  const size_t start = search.found != kNone ? from : std::max(from, search.searched);
  search.found = kNone;
  if (start < end_) {
    const void* hit = std::memchr(buffer_.get() + start, c, end_ - start);
    if (hit != nullptr) search.found = static_cast<size_t>(static_cast<const char*>(hit) - buffer_.get());
  }
  search.searched = end_;
  return search.found;
}

// Returns the index just past the line end, or kNone while unsettled. When any_line_end is set and
// "ab\r" is held, a following "\n" makes it 4; another byte, or the end of the source, makes it 3.
size_t LineReader::line_end() {
  const size_t lf = find('\n', begin_, lf_);
  if (!format_.any_line_end) return lf == kNone ? kNone : lf + 1;
  const size_t cr = find('\r', begin_, cr_);
  if (cr == kNone || (lf != kNone && lf < cr)) return lf == kNone ? kNone : lf + 1;
  if (cr + 1 < end_) return buffer_.get()[cr + 1] == '\n' ? cr + 2 : cr + 1;
  // Whether an LF follows the CR is not known yet.
  return at_end_ ? cr + 1 : kNone;
}

void LineReader::too_long() const {
  throw failure_(name_ + ":" + std::to_string(line_number_ + 1) + ": line longer than " +
                 std::to_string(format_.max_length) + " bytes (" + format_.raise_with + " raises the limit)");
}

std::optional<std::string_view> LineReader::next() {
  if (!started_) {
    started_ = true;
    if (format_.drop_byte_order_mark) {
      // Even from a pipe that hands the bytes over one by one.
      while (end_ < kByteOrderMark.size() && fill()) {
      }
      if (std::string_view(buffer_.get(), end_).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        begin_ = kByteOrderMark.size();
      }
    }
  }
  for (;;) {
    const size_t stop = line_end();
    if (stop != kNone || (at_end_ && begin_ < end_)) {
      const size_t last = stop != kNone ? stop : end_;
      const std::string_view line(buffer_.get() + begin_, last - begin_);
      size_t length = line.size();
      // Line ends do not count toward the limit but stay in the view: with any_line_end, "abc\r\n"
      // measures 3 and is returned as 5 bytes.
      while (length > 0 && (line[length - 1] == '\n' || (format_.any_line_end && line[length - 1] == '\r'))) {
        --length;
      }
      if (length > format_.max_length) too_long();
      line_offset_ = buffer_offset_ + begin_;
      ++line_number_;
      begin_ = last;
      return line;
    }
    if (at_end_) return std::nullopt;
    // A CR at the end of the buffer may still be the line's end.
    if (end_ - begin_ >= 2 && end_ - begin_ - 2 >= format_.max_length) too_long();
    fill();
  }
}

// With buffer_offset_ 100 and end_ 50, offsets 100 to 149 are accepted. The searches assume begin_
// only advances, so going back must reset them.
bool LineReader::seek_within(uint64_t offset) {
  if (offset < buffer_offset_ || offset - buffer_offset_ >= end_) return false;
  begin_ = static_cast<size_t>(offset - buffer_offset_);
  lf_ = cr_ = Search{};
  return true;
}

// Leaves the source itself alone: it must already stand at `offset` when the next fill() reads.
// line_number_ is not reset.
void LineReader::restart(uint64_t offset) {
  begin_ = end_ = 0;
  buffer_offset_ = offset;
  at_end_ = false;
  started_ = true;
  lf_ = cr_ = Search{};
}
