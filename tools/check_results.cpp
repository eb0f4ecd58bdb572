// check_results BASE RESULT MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
//
// Checks a quadmine result file against the base it was mined from, reading
// both with quadmine's own readers (the base reader and the result format),
// so that it takes and refuses exactly what quadmine does.
//
// Properties checked on every written concept (U, T, R, D):
//   (a) box        every (u, t, r, d) of U x T x R x D is a line of the base
//   (b) thresholds |U|, |T|, |R|, |D| reach the four minimum sizes
//   (c) no repeats no identifier occurs twice inside one set
//   (d) distinct   no two written concepts are equal as sets
//   (e) maximal    no written concept lies strictly inside another one
// and the layout of the file itself: empty first line, one record per line,
// "%d, " after every identifier, no line end after the last record, and
// the partial mark of a run a limit stopped only as the last line (said in
// the report: the properties hold for the records found); and
//   (base)     every base mark of the result names this base (its
//              fingerprint as read); a result without one is not checked.
//
// Exit status: 0 when everything holds, 1 when a property fails, 2 when the
// command line, the base or the result file cannot be read.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/integer_text.h"
#include "common/result_format.h"
#include "common/set_identity.h"
#include "run_common/base_reader.h"

namespace {

using Ids = std::vector<int32_t>;
using Concept = std::array<Ids, 4>;
// (tag, resource, value) -> its users, ascending and distinct.
using Relation = std::map<std::array<int32_t, 3>, Ids>;

// Violations shown per property; the counts are always complete.
constexpr std::size_t kShown = 5;

const std::pair<const char*, const char*> kProperties[] = {
    {"a", "box of the relation"},
    {"b", "reaches the thresholds"},
    {"c", "no repeated identifier in a set"},
    {"d", "no concept written twice"},
    {"e", "no concept strictly inside another"},
    {"format", "record layout"},
    {"base", "the base marks name this base"},
};

struct InputError {
  std::string what;
};

std::string show(const Concept& c) {
  std::string text;
  const char names[] = "UTRD";
  for (std::size_t k = 0; k < 4; ++k) {
    if (k > 0) text += "  ";
    text += std::string(1, names[k]) + " = {";
    for (std::size_t i = 0; i < c[k].size(); ++i) text += (i ? ", " : "") + std::to_string(c[k][i]);
    text += "}";
  }
  return text;
}

// Reads the base at `path`, counting its lines into `lines` and its bytes
// into `fingerprint`.
Relation read_base(const std::string& path, int64_t& lines, SetFingerprint& fingerprint) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw InputError{"cannot read the base: " + std::string(std::strerror(errno))};
  Relation relation;
  try {
    BaseReader reader(file, false, &fingerprint);
    int32_t f[4];
    while (reader.next(f)) {
      relation[{f[1], f[2], f[3]}].push_back(f[0]);
      ++lines;
    }
  } catch (const UserError& error) {
    std::fclose(file);
    std::string message = error.what();
    while (!message.empty() && message.front() == '\n') message.erase(0, 1);
    while (!message.empty() && message.back() == '\n') message.pop_back();
    throw InputError{path + ": not four 32-bit integers: " + message};
  }
  std::fclose(file);
  for (auto& entry : relation) {
    std::sort(entry.second.begin(), entry.second.end());
    entry.second.erase(std::unique(entry.second.begin(), entry.second.end()), entry.second.end());
  }
  return relation;
}

// Reads the concepts of the result file at `path`, reporting each line at
// fault and each base mark that does not name `base`; sets *partial when the
// file ends with the partial mark of a run a limit stopped (its records are
// a part of the run's).
template <typename Report>
std::vector<Concept> read_result(const std::string& path, const std::string& base, Report report, bool* partial) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError{"cannot read the result file: " + std::string(std::strerror(errno))};
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw InputError{"cannot read the result file"};
  std::vector<Concept> concepts;
  if (data.empty()) return concepts;
  if (data.front() != '\n') report("format", "the file does not begin with an empty line");
  if (data.back() == '\n') report("format", "the file ends with a line end");
  std::size_t start = data.find('\n');
  int64_t number = 1;
  while (start != std::string::npos) {
    ++number;
    const std::size_t end = data.find('\n', start + 1);
    const std::string line = data.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
    if (line.empty() && end == std::string::npos) break;  // the final line end, told above
    if (is_partial_mark(line)) {
      if (end == std::string::npos) {
        *partial = true;
        break;
      }
      report("format", "line " + std::to_string(number) + ": the partial mark is not the last line");
      continue;
    }
    if (is_base_mark(line)) {
      const std::optional<std::string> named = base_of_mark(line);
      if (!named) {
        report("format", "line " + std::to_string(number) + ": a base mark without a fingerprint");
      } else if (*named != base) {
        report("base", "line " + std::to_string(number) + ": names base " + *named + ", not this base's " + base);
      }
      continue;
    }
    ResultConcept parsed;
    if (const auto fault = parse_record(line, &parsed)) {
      report("format", "line " + std::to_string(number) + " is not a record (" + *fault + "): '" +
                           line.substr(0, 80) + "'");
      continue;
    }
    concepts.push_back(parsed.ids);
  }
  return concepts;
}

// A line of U x T x R x D that the base lacks, or nothing.
std::optional<std::array<int32_t, 4>> missing_line(const Relation& relation, const std::array<Ids, 4>& sets) {
  for (int32_t t : sets[1]) {
    for (int32_t r : sets[2]) {
      for (int32_t d : sets[3]) {
        const auto found = relation.find({t, r, d});
        for (int32_t u : sets[0]) {
          if (found == relation.end() || !std::binary_search(found->second.begin(), found->second.end(), u)) {
            return std::array<int32_t, 4>{u, t, r, d};
          }
        }
      }
    }
  }
  return std::nullopt;
}

template <typename Report>
void check(const Relation& relation, const std::vector<Concept>& concepts, const std::array<int64_t, 4>& minimum,
           Report report) {
  std::vector<std::array<Ids, 4>> as_sets;
  for (const Concept& c : concepts) {
    std::array<Ids, 4> sets = c;
    for (Ids& s : sets) {
      std::sort(s.begin(), s.end());
      s.erase(std::unique(s.begin(), s.end()), s.end());
    }
    as_sets.push_back(std::move(sets));
  }
  for (std::size_t i = 0; i < concepts.size(); ++i) {
    const Concept& c = concepts[i];
    if (const auto missing = missing_line(relation, as_sets[i])) {
      const auto& m = *missing;
      report("a", show(c) + ": line " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " +
                      std::to_string(m[2]) + " " + std::to_string(m[3]) + " is not in the base");
    }
    bool small = false;
    bool repeated = false;
    for (std::size_t k = 0; k < 4; ++k) {
      small = small || static_cast<int64_t>(c[k].size()) < minimum[k];
      repeated = repeated || c[k].size() != as_sets[i][k].size();
    }
    if (small) report("b", show(c) + ": sizes below the thresholds");
    if (repeated) report("c", show(c) + ": repeated identifier");
  }
  // Concepts that contain a given one hold each of its identifiers: the
  // intersection of the posting lists of its identifiers, smallest first.
  std::map<std::pair<std::size_t, int32_t>, std::vector<std::size_t>> postings;
  for (std::size_t i = 0; i < as_sets.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      for (int32_t x : as_sets[i][k]) postings[{k, x}].push_back(i);
    }
  }
  for (std::size_t i = 0; i < as_sets.size(); ++i) {
    std::vector<const std::vector<std::size_t>*> lists;
    for (std::size_t k = 0; k < 4; ++k) {
      for (int32_t x : as_sets[i][k]) lists.push_back(&postings[{k, x}]);
    }
    if (lists.empty()) continue;
    std::sort(lists.begin(), lists.end(), [](const auto* a, const auto* b) { return a->size() < b->size(); });
    std::vector<std::size_t> holders = *lists.front();
    for (std::size_t l = 1; l < lists.size() && holders.size() > 1; ++l) {
      std::vector<std::size_t> kept;
      std::set_intersection(holders.begin(), holders.end(), lists[l]->begin(), lists[l]->end(),
                            std::back_inserter(kept));
      holders.swap(kept);
    }
    for (std::size_t other : holders) {
      if (other == i) continue;
      if (as_sets[other] == as_sets[i]) {
        if (other > i) {
          report("d", show(concepts[i]) + " written at records " + std::to_string(i + 1) + " and " +
                          std::to_string(other + 1));
        }
      } else {
        report("e", show(concepts[i]) + " lies strictly inside " + show(concepts[other]));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: check_results BASE RESULT MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D\n");
    return 2;
  }
  std::array<int64_t, 4> minimum{};
  for (std::size_t k = 0; k < 4; ++k) {
    const char* text = argv[3 + k];
    const IntegerText read = read_integer(text, text + std::strlen(text));
    if (!read.valid || read.end != text + std::strlen(text)) {
      std::fprintf(stderr, "thresholds must be integers\n");
      return 2;
    }
    minimum[k] = read.value;
  }
  std::map<std::string, std::vector<std::string>> found;
  auto report = [&found](const std::string& property, const std::string& text) {
    found[property].push_back(text);
  };
  int64_t lines = 0;
  Relation relation;
  std::vector<Concept> concepts;
  bool partial = false;
  try {
    SetFingerprint fingerprint;
    relation = read_base(argv[1], lines, fingerprint);
    fingerprint.end_piece();
    concepts = read_result(argv[2], fingerprint.identity(), report, &partial);
  } catch (const InputError& error) {
    std::fprintf(stderr, "error: %s\n", error.what.c_str());
    return 2;
  }
  check(relation, concepts, minimum, report);

  std::printf("base: %lld lines; result: %zu concepts; thresholds [%lld, %lld, %lld, %lld]\n",
              static_cast<long long>(lines), concepts.size(), static_cast<long long>(minimum[0]),
              static_cast<long long>(minimum[1]), static_cast<long long>(minimum[2]),
              static_cast<long long>(minimum[3]));
  if (partial) std::printf("  a partial result: its run stopped at a limit\n");
  for (const auto& [property, name] : kProperties) {
    const auto it = found.find(property);
    if (it == found.end()) {
      std::printf("  (%s) %s: holds\n", property, name);
      continue;
    }
    const std::vector<std::string>& problems = it->second;
    std::printf("  (%s) %s: %zu violation(s)\n", property, name, problems.size());
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) std::printf("      %s\n", problems[i].c_str());
    if (problems.size() > kShown) std::printf("      ... %zu more\n", problems.size() - kShown);
  }
  return found.empty() ? 0 : 1;
}
