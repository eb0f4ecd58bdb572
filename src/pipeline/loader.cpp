#include "pipeline/loader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/line_fields.h"
#include "pipeline/store.h"
#include "common/text.h"

namespace {

// Bytes read from the base per call: large reads keep loading at disk speed.
constexpr std::size_t kReadChunk = std::size_t{1} << 22;

// Runs up to this many users are deduplicated by a linear scan; longer runs
// switch to a hash set so that a huge run stays linear.
constexpr std::size_t kLinearDedupLimit = 32;

// How much of a malformed line the error message shows.
constexpr std::size_t kShownLineLength = 80;

std::string shown_line(std::string_view line) {
  std::string shown;
  for (std::size_t i = 0; i < line.size() && i < kShownLineLength; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    shown.push_back(std::isprint(c) ? static_cast<char>(c) : '?');
  }
  if (line.size() > kShownLineLength) shown += "...";
  return shown;
}

// Groups consecutive transactions into runs and appends the concepts.
class RunBuilder {
 public:
  void add(const int32_t f[4]) {
    if (in_run_ && f[1] == tag_ && f[2] == resource_ && f[3] == value_) {
      ++lines_;
      add_user(f[0]);
      return;
    }
    finish();
    in_run_ = true;
    tag_ = f[1];
    resource_ = f[2];
    value_ = f[3];
    lines_ = 1;
    users_.clear();
    seen_.clear();
    users_.push_back(f[0]);
    if (minsupp_u == 1) append_concept(users_);
  }

  void finish() {
    if (in_run_ && lines_ >= 2 && users_.size() >= static_cast<std::size_t>(minsupp_u)) {
      append_concept(users_);
    }
    in_run_ = false;
  }

 private:
  void add_user(int32_t user) {
    if (users_.size() < kLinearDedupLimit) {
      for (int32_t u : users_) {
        if (u == user) return;
      }
    } else {
      if (seen_.empty()) seen_.insert(users_.begin(), users_.end());
      if (!seen_.insert(user).second) return;
    }
    users_.push_back(user);
  }

  void append_concept(const IdSet& users) {
    TriConcept concept_;
    concept_.U = users;
    concept_.T.push_back(tag_);
    concept_.R.push_back(resource_);
    concept_.D.push_back(value_);
    ens_tc.push_back(std::move(concept_));
  }

  bool in_run_ = false;
  int32_t tag_ = 0, resource_ = 0, value_ = 0;
  int64_t lines_ = 0;
  IdSet users_;
  std::unordered_set<int32_t> seen_;
};

}  // namespace

LineKind parse_base_line(std::string_view line, int32_t fields[4]) {
  const char* p = line.data();
  const char* end = p + line.size();
  const char* first = p;
  while (first < end && is_space(*first)) ++first;
  if (first == end) return LineKind::kBlank;
  for (int n = 0; n < 4; ++n) {
    if (!scan_int32(p, end, fields[n])) return LineKind::kMalformed;
  }
  return LineKind::kTransaction;
}

void load_la_base() {
  std::printf("\nExtraction de US...\n");
  std::fflush(stdout);

  // Concepts are collected apart so that a malformed line leaves ens_tc as
  // it was: nothing half-loaded is ever mined.
  std::vector<TriConcept> earlier;
  earlier.swap(ens_tc);
  RunBuilder runs;
  int64_t line_number = 0;
  int32_t lines = ijk;

  auto handle_one_line = [&](std::string_view line) {
    ++line_number;
    int32_t fields[4];
    switch (parse_base_line(line, fields)) {
      case LineKind::kBlank:
        return;
      case LineKind::kMalformed:
        throw UserError("\nERROR : Ligne " + std::to_string(line_number) +
                        " de la base mal formee (quatre entiers attendus) : \"" +
                        shown_line(line) + "\"\n");
      case LineKind::kTransaction:
        if (lines == INT32_MAX) {
          throw UserError("\nERROR : Base trop grande (plus de 2147483647 lignes)...\n");
        }
        ++lines;
        runs.add(fields);
        return;
    }
  };

  // A line ends at LF, CRLF or a lone CR: a base written with old Mac line
  // ends must not read as a single line whose tail is ignored.
  auto handle_line = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    for (std::size_t cr; (cr = text.find('\r')) != std::string_view::npos;) {
      handle_one_line(text.substr(0, cr));
      text.remove_prefix(cr + 1);
    }
    handle_one_line(text);
  };

  // Left uninitialised: only the bytes fread fills are ever read.
  std::size_t capacity = kReadChunk;
  std::unique_ptr<char[]> storage = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t held = 0;  // bytes of an unfinished line kept at the front
  try {
    for (;;) {
      if (held == capacity) {
        auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
        std::memcpy(larger.get(), storage.get(), held);
        storage = std::move(larger);
        capacity *= 2;
      }
      char* const buffer = storage.get();
      const std::size_t got = std::fread(buffer + held, 1, capacity - held, fp);
      if (got == 0) {
        if (std::ferror(fp)) {
          throw UserError("\nERROR : Lecture de la base impossible...\n");
        }
        if (held > 0) handle_line(std::string_view(buffer, held));
        break;
      }
      const char* begin = buffer;
      const char* end = begin + held + got;
      const char* line = begin;
      while (const char* newline = static_cast<const char*>(
                 std::memchr(line, '\n', static_cast<std::size_t>(end - line)))) {
        handle_line(std::string_view(line, static_cast<std::size_t>(newline - line)));
        line = newline + 1;
      }
      held = static_cast<std::size_t>(end - line);
      std::memmove(buffer, line, held);
    }
  } catch (...) {
    ens_tc.swap(earlier);
    throw;
  }
  runs.finish();
  if (!earlier.empty()) {
    ens_tc.insert(ens_tc.begin(), std::make_move_iterator(earlier.begin()),
                  std::make_move_iterator(earlier.end()));
  }
  ijk = lines;

  std::printf("\n\n******ens_code_urls = %d", static_cast<int>(ens_code_urls.size()));
  std::printf("\n\t******Taille de la Base: %d  ******", ijk);
  std::printf("\npour l'instant...%d\n", static_cast<int>(ens_tc.size()));
}
