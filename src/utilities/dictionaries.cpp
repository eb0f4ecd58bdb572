#include "utilities/dictionaries.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "utilities/line_fields.h"
#include "pipeline/store.h"

namespace {

// The five fields of the last dictionary line read by one call. A field
// stays empty until some line supplies it.
struct DictionaryFields {
  std::optional<std::string> word1;
  std::optional<int32_t> int1;
  std::optional<int32_t> int2;
  std::optional<int32_t> int3;
  std::optional<std::string> word2;
};

// Updates `fields` from what the line supplies; the first field that is
// missing ends the line, and the fields from there on keep their values.
void scan_line(std::string_view line, DictionaryFields& fields) {
  std::size_t pos = 0;
  if (scan_word(line, pos, fields.word1) && scan_int(line, pos, fields.int1) &&
      scan_int(line, pos, fields.int2) && scan_int(line, pos, fields.int3)) {
    scan_word(line, pos, fields.word2);
  }
}

// Reads lines of `dictionary`, whole, from its current position until
// `found` accepts the fields; returns the fields then, nothing at the end of
// the file.
template <typename Found>
std::optional<DictionaryFields> find_line(std::FILE* dictionary, Found found) {
  WholeLineReader lines;
  DictionaryFields fields;
  while (const auto line = lines.next(dictionary)) {
    scan_line(*line, fields);
    if (found(fields)) return fields;
  }
  return std::nullopt;
}

}  // namespace

void Tokenize(const std::string& text, std::vector<std::string>& tokens,
              const std::string& delimiters) {
  std::size_t start = text.find_first_not_of(delimiters);
  // Once no token is left, start is npos and so is every later end.
  while (start != std::string::npos) {
    const std::size_t end = text.find_first_of(delimiters, start);
    tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
}

std::string avoir_letag_a_partir_du_code(int32_t code) {
  if (fpp2 == nullptr) return "";
  std::rewind(fpp2);
  const auto line = find_line(fpp2, [code](const DictionaryFields& f) { return f.int2 == code; });
  return line ? line->word1.value_or("") : "";
}

int32_t avoir_lecode_a_partir_du_tag(const char* tag) {
  if (fpp2 == nullptr || tag == nullptr) return 0;
  std::rewind(fpp2);
  const std::string_view wanted(tag);
  const auto line = find_line(fpp2, [wanted](const DictionaryFields& f) { return f.word1 == wanted; });
  return line ? line->int2.value_or(0) : 0;
}

std::string avoir_lurl_a_partir_du_code(int32_t code) {
  std::optional<DictionaryFields> line;
  if (fpp != nullptr) {
    // Only a read that met the end sends the search back to the start:
    // lookups in file order then cost one pass over the file in all.
    if (std::feof(fpp)) std::rewind(fpp);
    line = find_line(fpp, [code](const DictionaryFields& f) { return f.int3 == code; });
  }
  if (!line) {
    std::printf("no   %d", code);
    std::fflush(stdout);
    return "quibo";
  }
  return line->word2.value_or("");
}

std::string get_url_by_code(int32_t code) {
  for (const CodeUrls& entry : ens_code_urls) {
    if (entry.code == code) return entry.url;
  }
  return "";
}

bool non_appartient_codeurl(int32_t code) {
  for (const CodeUrls& entry : ens_code_urls) {
    if (entry.code == code) return true;
  }
  return false;
}
