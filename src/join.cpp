#include "join.h"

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

// Reads lines whole, whatever their length, into one buffer reused from line
// to line: the base is reread once per reference line, so allocating per
// line would dominate the join.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { std::free(buffer_); }

  // The next line of `file` (line end included when there is one); nothing
  // once no byte is left.
  std::optional<std::string_view> next(std::FILE* file) {
    const ssize_t length = getline(&buffer_, &capacity_, file);
    if (length < 0) return std::nullopt;
    return std::string_view(buffer_, static_cast<std::size_t>(length));
  }

 private:
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// The four numbers of the last line read from one file. A number stays
// empty until some line supplies it, so that a blank or malformed first line
// can never pass for a line of zeros.
using Quad = std::array<std::optional<int32_t>, 4>;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a decimal integer at `pos` after white space, as "%d" does: an
// optional sign, then digits. A number outside the 32-bit range counts as
// missing rather than being clamped or wrapped.
bool scan_int(std::string_view line, std::size_t& pos, std::optional<int32_t>& field) {
  while (pos < line.size() && is_space(line[pos])) ++pos;
  std::size_t digits = pos;
  // from_chars takes a minus sign but not a plus sign.
  if (digits < line.size() && line[digits] == '+') {
    ++digits;
    if (digits == line.size() || line[digits] < '0' || line[digits] > '9') return false;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(line.data() + digits, line.data() + line.size(), value);
  if (error != std::errc()) return false;
  field = value;
  pos = static_cast<std::size_t>(end - line.data());
  return true;
}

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

void report(const char* what, const char* file, int error) {
  std::printf("\nERROR : %s du fichier \"%s\" impossible (%s)...\n", what, file,
              std::strerror(error));
  std::fflush(stdout);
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
  if (!base) return report("Ouverture", kJoinBaseFile, errno);
  const InputFile reference(std::fopen(kJoinReferenceFile, "r"));
  if (!reference) return report("Ouverture", kJoinReferenceFile, errno);
  std::FILE* output = std::fopen(kJoinOutputFile, "w+");
  if (output == nullptr) return report("Ouverture", kJoinOutputFile, errno);

  int32_t matches = 0;
  Quad ref;
  // Not reset per scan: a short base line keeps the numbers of the last base
  // line read, even one read while scanning for an earlier reference line.
  Quad row;
  LineReader reference_lines;
  LineReader base_lines;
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

  bool written = std::ferror(output) == 0;
  int error = written ? 0 : errno;
  if (std::fclose(output) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return report("Ecriture", kJoinOutputFile, error);
  std::printf("\nmiaou=%d", matches);
  std::fflush(stdout);
}
