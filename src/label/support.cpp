/*
 * Turns the text of a counts file into checked records, then answers how much of a four-set box
 * those records cover. Parsing rejects malformed and repeated lines up front, because the index
 * relies on distinct tuples. The index is built once in its constructor and only read afterwards:
 * a hash table serves exact tuple lookups, and four sorted orders serve walks over the records
 * holding a given code. Coverage queries pick whichever of the two touches fewer entries, while
 * listing the absent tuples always uses lookups.
 */
#include "label/support.h"

#include <algorithm>
#include <numeric>

#include "common/integer_text.h"
#include "common/set_identity.h"
#include "common/error.h"
#include "label/input_file.h"

namespace {

// Boxes of at most this many tuples are looked up whole, without weighing
// the walk: a lookup costs about what one step of the walk does.
constexpr uint64_t kSmallBox = 256;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

uint64_t hash_of(const CodeTuple& tuple) {
  uint64_t h = 0x9E3779B97F4A7C15u;
  for (const int32_t code : tuple) {
    h ^= static_cast<uint32_t>(code);
    h *= 0xBF58476D1CE4E5B9u;
    // Multiplication carries only upwards, so the high bits are folded back down: the table picks
    // a slot from the low bits alone.
    h ^= h >> 31;
  }
  return h;
}

}  // namespace

CountsFile read_counts(InputFile& input) {
  CountsFile counts;
  int64_t line_number = 0;
  // Captures line_number by reference, so the message names the line being read when the fault is
  // found. It only builds the error; the caller throws it.
  const auto fault = [&](const std::string& what) {
    return label_failure(input.name() + ":" + std::to_string(line_number) + ": " + what +
                         ", not as quadmine-prepare writes counts.txt");
  };
  while (std::optional<std::string_view> line = input.next_line()) {
    ++line_number;
    std::string_view text = *line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (line_number == 1) {
      counts.identity = identity_of_entry_label(text);
      if (!counts.identity) throw fault("no set identity in the first line");
      continue;
    }
    CountedRecord record;
    const char* p = text.data();
    const char* end = p + text.size();
    for (size_t k = 0; k < 4; ++k) {
      const IntegerText code = read_integer(p, end);
      // The order matters: a failed read has no end to dereference, and a code that stops at the
      // end of the line has no separator after it.
      if (code.end == nullptr || !code.valid || code.end == end || !is_blank(*code.end)) {
        throw fault("a line is four codes and a count");
      }
      record.codes[k] = code.value;
      p = code.end + 1;
    }
    uint64_t rows = 0;
    if (p == end) throw fault("a line is four codes and a count");
    for (; p < end; ++p) {
      if (*p < '0' || *p > '9') throw fault("a count is a whole number");
      const auto digit = static_cast<uint64_t>(*p - '0');
      // Tests before multiplying, so rows never wraps. With rows at 1844674407370955161, a next
      // digit of 5 gives exactly 2^64 - 1 and passes, while 6 is refused.
      if (rows > (UINT64_MAX - digit) / 10) throw fault("a count is a whole number below 2^64");
      rows = rows * 10 + digit;
    }
    if (rows == 0) throw fault("a count is at least 1");
    record.rows = rows;
    counts.records.push_back(record);
  }
  if (line_number == 0) {
    throw label_failure(input.name() + ": empty, not as quadmine-prepare writes counts.txt");
  }
  // Sorts a copy so that equal tuples become neighbours, leaving the records themselves in file
  // order.
  std::vector<CodeTuple> codes(counts.records.size());
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = counts.records[i].codes;
  std::sort(codes.begin(), codes.end());
  if (std::adjacent_find(codes.begin(), codes.end()) != codes.end()) {
    throw label_failure(input.name() + ": a record is given twice, not as quadmine-prepare writes "
                        "counts.txt");
  }
  return counts;
}

SupportIndex::SupportIndex(std::vector<CountedRecord> records) : records_(std::move(records)) {
  std::sort(records_.begin(), records_.end(),
            [](const CountedRecord& a, const CountedRecord& b) { return a.codes < b.codes; });
  // At least twice as many slots as records, so an empty one always remains to end a probe; 9
  // records get 32 slots. The size stays a power of two because slots - 1 serves as the mask.
  size_t slots = 16;
  while (slots < 2 * records_.size()) slots *= 2;
  slots_.assign(slots, 0);
  for (uint32_t at = 0; at < records_.size(); ++at) {
    for (size_t slot = hash_of(records_[at].codes) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (slots_[slot] == 0) {
        slots_[slot] = at + 1;
        break;
      }
    }
  }
  for (size_t k = 0; k < 4; ++k) {
    std::vector<uint32_t>& order = by_code_[k];
    order.resize(records_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return records_[a].codes[k] < records_[b].codes[k];
    });
    // Notes where each run of equal codes begins: codes 3, 3, 7 in sorted order give (3, 0) and
    // (7, 2).
    for (uint32_t at = 0; at < order.size(); ++at) {
      const int32_t code = records_[order[at]].codes[k];
      if (starts_[k].empty() || starts_[k].back().first != code) starts_[k].emplace_back(code, at);
    }
  }
}

const CountedRecord* SupportIndex::find(const CodeTuple& tuple) const {
  const size_t mask = slots_.size() - 1;
  // Follows the same probe path as the insertion, so reaching an empty slot proves the tuple
  // absent. The returned pointer refers into records_ and lives no longer than the index.
  for (size_t slot = hash_of(tuple) & mask;; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) return nullptr;
    const CountedRecord& record = records_[slots_[slot] - 1];
    if (record.codes == tuple) return &record;
  }
}

SupportIndex::Support SupportIndex::support(const std::array<std::vector<int32_t>, 4>& sets) const {
  uint64_t area = 1;
  for (const std::vector<int32_t>& set : sets) {
    // An overflowing product sticks at the maximum, which rules out the lookup of a huge box; a
    // later empty set still brings it to 0.
    if (__builtin_mul_overflow(area, uint64_t{set.size()}, &area)) area = UINT64_MAX;
  }
  Support found;
  // A small box is looked up tuple by tuple: no set needs sorting.
  const auto look_up_the_box = [&] {
    for (const int32_t u : sets[0]) {
      for (const int32_t t : sets[1]) {
        for (const int32_t r : sets[2]) {
          for (const int32_t v : sets[3]) {
            if (const CountedRecord* record = find({u, t, r, v})) {
              found.rows += record->rows;
              ++found.records;
            }
          }
        }
      }
    }
    return found;
  };
  if (area <= kSmallBox) return look_up_the_box();
  // Reused from concept to concept, on each thread.
  thread_local std::array<std::vector<int32_t>, 4> sorted;
  for (size_t k = 0; k < 4; ++k) {
    sorted[k].assign(sets[k].begin(), sets[k].end());
    std::sort(sorted[k].begin(), sorted[k].end());
  }
  // The positions of each member of set k: [begin, end) of by_code_[k].
  const auto range = [&](size_t k, int32_t code) -> std::pair<uint32_t, uint32_t> {
    const auto& starts = starts_[k];
    // No start is below 0, so pairing the code with 0 lands on its own entry if it has one. An
    // unknown code yields an empty range.
    const auto it = std::lower_bound(starts.begin(), starts.end(), std::make_pair(code, uint32_t{0}));
    if (it == starts.end() || it->first != code) return {0, 0};
    const uint32_t end = it + 1 == starts.end() ? static_cast<uint32_t>(records_.size()) : (it + 1)->second;
    return {it->second, end};
  };
  size_t walked = 0;
  uint64_t fewest = UINT64_MAX;
  for (size_t k = 0; k < 4; ++k) {
    uint64_t total = 0;
    for (const int32_t code : sorted[k]) {
      const auto [begin, end] = range(k, code);
      total += end - begin;
    }
    // On a tie the earlier set is kept.
    if (total < fewest) {
      fewest = total;
      walked = k;
    }
  }
  // Compares lookups with records to walk: a box of 1000 tuples is looked up if the shortest walk
  // is 5000 records, but walked if it is 400.
  if (area <= fewest) return look_up_the_box();
  for (const int32_t code : sorted[walked]) {
    const auto [begin, end] = range(walked, code);
    for (uint32_t at = begin; at < end; ++at) {
      const CountedRecord& record = records_[by_code_[walked][at]];
      bool inside = true;
      for (size_t k = 0; k < 4 && inside; ++k) {
        // The walked set needs no test, since its ranges hold only records with a member's code.
        inside = k == walked || std::binary_search(sorted[k].begin(), sorted[k].end(), record.codes[k]);
      }
      if (!inside) continue;
      found.rows += record.rows;
      ++found.records;
    }
  }
  return found;
}

std::vector<CodeTuple> SupportIndex::missing(const std::array<std::vector<int32_t>, 4>& sets,
                                             uint64_t limit) const {
  std::array<std::vector<int32_t>, 4> sorted = sets;
  for (std::vector<int32_t>& set : sorted) std::sort(set.begin(), set.end());
  std::vector<CodeTuple> out;
  for (const int32_t u : sorted[0]) {
    for (const int32_t t : sorted[1]) {
      for (const int32_t r : sorted[2]) {
        for (const int32_t v : sorted[3]) {
          // Checked before each lookup, so a limit of 0 returns nothing. When few tuples are
          // missing, the whole box may be visited.
          if (out.size() >= limit) return out;
          if (find({u, t, r, v}) == nullptr) out.push_back({u, t, r, v});
        }
      }
    }
  }
  return out;
}
