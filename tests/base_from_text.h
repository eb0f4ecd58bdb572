#ifndef QUADMINE_TESTS_BASE_FROM_TEXT_H_
#define QUADMINE_TESTS_BASE_FROM_TEXT_H_

// Loading a base given as text, for the tests and the fuzz target alike.
// Free of GoogleTest so that the fuzz target can use it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/loader.h"
#include "pipeline/store.h"
#include "run_common/base_reader.h"

// Decides one line given whole (without its line end; a CR or LF in it
// counts as white space), as the base reader decides it.
inline LineKind parse_base_line(std::string_view line, int32_t fields[4]) {
  LineParser parser;
  for (char c : line) parser.feed(c);
  return parser.finish(fields);
}

// A temporary file holding `text`, open at its start, closed and gone with
// the pointer. Throws std::runtime_error when none can be made.
inline std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_holding(const std::string& text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  if (file == nullptr) throw std::runtime_error("no temporary file for the base");
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return file;
}

// The transactions of `base_text`, in order, read by the base reader from a
// real file. Throws what the reader throws (UserError for a malformed
// line), and std::runtime_error when no temporary file can be made.
inline std::vector<std::array<int32_t, 4>> transactions_of(const std::string& base_text) {
  const auto file = file_holding(base_text);
  BaseReader reader(file.get());
  std::vector<std::array<int32_t, 4>> lines;
  std::array<int32_t, 4> fields;
  while (reader.next(fields.data())) lines.push_back(fields);
  return lines;
}

// Resets the global store, sets the four thresholds (U, T, R, D) and loads
// `base_text` through the real loader, from a real file, as the program
// reads any base. Prints what the loader prints; throws what it throws
// (UserError for a base it refuses), and std::runtime_error when no
// temporary file can be made. fp is null again afterwards.
inline void load_base_from_text(const std::string& base_text, std::array<int32_t, 4> thresholds) {
  load_base_file(file_holding(base_text).get(), thresholds);
}

#endif  // QUADMINE_TESTS_BASE_FROM_TEXT_H_
