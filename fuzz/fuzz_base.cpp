// libFuzzer target: arbitrary bytes as base lines and as a whole base.
//
// Input layout: the first four bytes choose the thresholds (each byte % 3
// + 1, so the text "0123" reads 1 2 3 1); the rest is the base. Every input
// is
//   - split into lines (ending at LF, CRLF or a lone CR), each handed to
//     parse_base_line, whose transaction fields must survive a
//     print-and-reparse round trip;
//   - loaded and mined by the miner's stages and by the literal reference
//     stages, whose results must be equal, and whose written concepts must
//     be boxes of the base that reach the thresholds with no identifier
//     repeated in a set.
// Any disagreement aborts, so libFuzzer records the input.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base_from_text.h"
#include "pipeline/driver.h"
#include "run_common/base_reader.h"
#include "reference_phases.h"
#include "pipeline/result_output.h"
#include "pipeline/store.h"
#include "run_common/text.h"

namespace {

// Bases past this size are cut: the reference stages are quadratic, and each
// run must stay in the milliseconds.
constexpr std::size_t kMaxBase = 4096;

using Quad = std::array<int32_t, 4>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_base: %s\n", what);
  std::abort();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Checks parse_base_line on one line and returns its transaction, if any.
bool check_line(std::string_view line, Quad& quad) {
  int32_t fields[4];
  const LineKind kind = parse_base_line(line, fields);
  const bool blank = std::all_of(line.begin(), line.end(), is_space);
  if (blank != (kind == LineKind::kBlank)) fail("blank lines misclassified");
  if (kind != LineKind::kTransaction) return false;
  const std::string printed = std::to_string(fields[0]) + " " + std::to_string(fields[1]) + " " +
                              std::to_string(fields[2]) + " " + std::to_string(fields[3]);
  int32_t again[4];
  if (parse_base_line(printed, again) != LineKind::kTransaction ||
      !std::equal(fields, fields + 4, again)) {
    fail("transaction fields do not survive a round trip");
  }
  quad = {fields[0], fields[1], fields[2], fields[3]};
  return true;
}

// Loads `base` into the global store; false when the loader rejects it.
bool load(const std::string& base, const std::array<int32_t, 4>& t) {
  try {
    load_base_from_text(base, t);
  } catch (const UserError&) {
    return false;
  }
  return true;
}

// Runs `stages` from the loaded concepts `initial` and returns the written
// concepts. (Loading once per input matters: under the sanitizers a load
// costs far more than mining a small base.)
std::vector<TriConcept> mine(const std::vector<TriConcept>& initial, int32_t lines,
                             const Pipeline& stages) {
  ens_tc = initial;
  ens_tc2.clear();
  indices_ts.clear();
  indices_rs.clear();
  indices_ds.clear();
  ijk = lines;
  stages.tag_phase();
  stages.resource_phase();
  stages.fourth_phase();
  stages.selection();
  return ens_tc2;
}

bool has_repeat(IdSet s) {
  std::sort(s.begin(), s.end());
  return std::adjacent_find(s.begin(), s.end()) != s.end();
}

void check_written(const std::vector<TriConcept>& written, const std::set<Quad>& relation,
                   const std::array<int32_t, 4>& t) {
  for (const TriConcept& c : written) {
    if (c.U.size() < static_cast<std::size_t>(t[0]) || c.T.size() < static_cast<std::size_t>(t[1]) ||
        c.R.size() < static_cast<std::size_t>(t[2]) || c.D.size() < static_cast<std::size_t>(t[3])) {
      fail("a written concept is below a threshold");
    }
    if (has_repeat(c.U) || has_repeat(c.T) || has_repeat(c.R) || has_repeat(c.D)) {
      fail("a written concept repeats an identifier");
    }
    for (int32_t u : c.U)
      for (int32_t tag : c.T)
        for (int32_t r : c.R)
          for (int32_t d : c.D)
            if (relation.count({u, tag, r, d}) == 0) fail("a written concept is not a box");
    (void)format_record(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The stages report progress on standard output; libFuzzer uses stderr.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot silence stdout");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::array<int32_t, 4> thresholds;
  for (int n = 0; n < 4; ++n) thresholds[n] = data[n] % 3 + 1;
  const std::string base(reinterpret_cast<const char*>(data) + 4,
                         std::min(size - 4, kMaxBase));

  std::set<Quad> relation;
  bool well_formed = true;
  // Lines end at LF, CRLF or a lone CR, as the loader reads them.
  for (std::size_t start = 0; start <= base.size();) {
    std::size_t end = base.find_first_of("\r\n", start);
    if (end == std::string::npos) end = base.size();
    Quad quad;
    const std::string_view line(base.data() + start, end - start);
    if (check_line(line, quad)) {
      relation.insert(quad);
    } else if (parse_base_line(line, quad.data()) == LineKind::kMalformed) {
      well_formed = false;
    }
    start = end + (base.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }

  const bool loaded = load(base, thresholds);
  if (loaded != well_formed) fail("the loader's verdict differs from the line parser's");
  if (!loaded) return 0;
  const std::vector<TriConcept> initial = ens_tc;
  const int32_t lines = ijk;
  const std::vector<TriConcept> miner = mine(initial, lines, fast_pipeline());
  check_written(miner, relation, thresholds);
  if (mine(initial, lines, reference::literal_pipeline()) != miner) {
    fail("the miner and the literal reference disagree");
  }
  return 0;
}
