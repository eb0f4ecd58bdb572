#include "utilities/join.h"

#include "utilities/historical_files.h"
#include "utilities/line_fields.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

// The four numbers of the last line read from one file. A number stays
// empty until some line supplies it, so that a blank or malformed first line
// can never pass for a line of zeros.
using Quad = std::array<std::optional<int32_t>, 4>;

// Updates `quad` from the numbers the line supplies; the first number that
// is missing ends the line, and the fields from there on keep their values.
void scan_quad(std::string_view line, Quad& quad) {
  std::size_t pos = 0;
  for (std::optional<int32_t>& field : quad) {
    if (!scan_int(line, pos, field)) return;
  }
}

bool same_first_three(const Quad& a, const Quad& b) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (!a[i] || !b[i] || *a[i] != *b[i]) return false;
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void miaou() {
  // The inputs are opened first so that a missing one leaves an existing
  // output file as it was.
  const InputFile base(std::fopen(kJoinBaseFile, "r"));
  if (!base) return report_file_failure("Ouverture", kJoinBaseFile, errno);
  const InputFile reference(std::fopen(kJoinReferenceFile, "r"));
  if (!reference) return report_file_failure("Ouverture", kJoinReferenceFile, errno);
  std::FILE* output = std::fopen(kJoinOutputFile, "w+");
  if (output == nullptr) return report_file_failure("Ouverture", kJoinOutputFile, errno);

  int32_t matches = 0;
  Quad ref;
  // Not reset per scan: a short base line keeps the numbers of the last base
  // line read, even one read while scanning for an earlier reference line.
  Quad row;
  WholeLineReader reference_lines;
  WholeLineReader base_lines;
  while (const auto reference_line = reference_lines.next(reference.get())) {
    std::rewind(base.get());
    scan_quad(*reference_line, ref);
    while (const auto base_line = base_lines.next(base.get())) {
      scan_quad(*base_line, row);
      if (same_first_three(ref, row)) {
        ++matches;
        std::fprintf(output, "\n%d %d %d %d", *ref[0], *ref[1], *ref[2], row[3].value_or(0));
        break;
      }
    }
  }

  if (!close_written(output, kJoinOutputFile)) return;
  std::printf("\nmiaou=%d", matches);
  std::fflush(stdout);
}
