#include "pipeline/loader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "run_common/base_reader.h"
#include "pipeline/store.h"
#include "common/error.h"
#include "run_common/text.h"

namespace {

// Runs up to this many users are deduplicated by a linear scan; longer runs
// switch to a hash set so that a huge run stays linear.
constexpr std::size_t kLinearDedupLimit = 32;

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
    TriConcept& concept_ = ens_tc.emplace_back();
    concept_.U = users;
    concept_.T.push_back(tag_);
    concept_.R.push_back(resource_);
    concept_.D.push_back(value_);
  }

  bool in_run_ = false;
  int32_t tag_ = 0, resource_ = 0, value_ = 0;
  int64_t lines_ = 0;
  IdSet users_;
  std::unordered_set<int32_t> seen_;
};

// Watches that the lines come grouped as the runs need: every (resource,
// value) block in one piece, and inside a block every tag run in one piece.
// The first line that breaks this gets one warning on standard error; the
// mining goes on unchanged, since the result of an unsorted base is still
// the one the pipeline defines for it.
class GroupingCheck {
 public:
  void check(const int32_t f[4], int64_t line_number) {
    if (warned_) return;
    const uint64_t block = block_key(f[2], f[3]);
    if (!started_ || block != block_) {
      if (started_) finished_blocks_.insert(block_);
      started_ = true;
      block_ = block;
      tag_ = f[1];
      block_tags_.clear();
      if (finished_blocks_.count(block) != 0) {
        warn(line_number, "le bloc de la ressource " + std::to_string(f[2]) + " et de la valeur " +
                              std::to_string(f[3]) + " reprend apres un autre bloc");
      }
      return;
    }
    if (f[1] != tag_) {
      block_tags_.insert(tag_);
      tag_ = f[1];
      if (block_tags_.count(tag_) != 0) {
        warn(line_number, "le tag " + std::to_string(f[1]) + " reprend dans le bloc de la ressource " +
                              std::to_string(f[2]) + " et de la valeur " + std::to_string(f[3]));
      }
    }
  }

 private:
  static uint64_t block_key(int32_t resource, int32_t value) {
    return (uint64_t{static_cast<uint32_t>(resource)} << 32) | static_cast<uint32_t>(value);
  }

  void warn(int64_t line_number, const std::string& what) {
    warned_ = true;
    print_warning(
                 "\nATTENTION : base non triee, ligne %lld : %s. Les concepts extraits dependent "
                 "de cet ordre ; pour trier la base :\n  LC_ALL=C sort -n -k3,3 -k4,4 -k2,2 -k1,1 "
                 "%s > base-triee.txt\n",
                 static_cast<long long>(line_number), what.c_str(), nom_base != nullptr ? nom_base : "BASE");
  }

  bool warned_ = false;
  bool started_ = false;
  uint64_t block_ = 0;
  int32_t tag_ = 0;
  std::unordered_set<int32_t> block_tags_;
  std::unordered_set<uint64_t> finished_blocks_;
};

// Reads the transactions `next` gives (it stores one's fields and returns
// true, or returns false at the end; `line_number` is the one last given)
// into the initial concepts, with the loader's messages.
template <typename Next, typename LineNumber>
void load_from(Next next, LineNumber line_number) {
  print_message("\nExtraction de US...\n");
  flush_messages();

  // Concepts are collected apart so that a malformed line leaves ens_tc as
  // it was: nothing half-loaded is ever mined.
  std::vector<TriConcept> earlier;
  earlier.swap(ens_tc);
  RunBuilder runs;
  GroupingCheck grouping;
  int32_t lines = ijk;
  try {
    int32_t fields[4];
    while (next(fields)) {
      if (lines == INT32_MAX) {
        throw UserError("\nERROR : Base trop grande (plus de 2147483647 lignes)...\n");
      }
      ++lines;
      grouping.check(fields, line_number());
      runs.add(fields);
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

  print_message("\n\n******ens_code_urls = %d", static_cast<int>(ens_code_urls.size()));
  print_message("\n\t******Taille de la Base: %d  ******", ijk);
  print_message("\npour l'instant...%d\n", static_cast<int>(ens_tc.size()));
}

}  // namespace

void load_la_base() {
  BaseReader reader(fp);
  load_from([&](int32_t fields[4]) { return reader.next(fields); }, [&] { return reader.line_number(); });
}

void load_transactions(std::size_t count, const std::function<void(std::size_t, int32_t[4])>& transaction) {
  std::size_t next = 0;
  load_from(
      [&](int32_t fields[4]) {
        if (next == count) return false;
        transaction(next++, fields);
        return true;
      },
      [&] { return static_cast<int64_t>(next); });
}

void load_base_file(std::FILE* base, std::array<int32_t, 4> thresholds) {
  reset_store();
  minsupp_u = thresholds[0];
  minsupp_t = thresholds[1];
  minsupp_r = thresholds[2];
  minsupp_d = thresholds[3];
  struct Release {
    ~Release() { fp = nullptr; }
  } release;
  fp = base;
  load_la_base();
}
