#ifndef QUADMINE_TESTS_BASE_FROM_TEXT_H_
#define QUADMINE_TESTS_BASE_FROM_TEXT_H_

// Loading a base given as text, for the tests and the fuzz target alike.
// Free of GoogleTest so that the fuzz target can use it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "pipeline/loader.h"
#include "pipeline/store.h"

// Resets the global store, sets the four thresholds (U, T, R, D) and loads
// `base_text` through the real loader, from a real file, as the program
// reads any base. Prints what the loader prints; throws what it throws
// (UserError for a base it refuses), and std::runtime_error when no
// temporary file can be made. fp is null again afterwards.
inline void load_base_from_text(const std::string& base_text, std::array<int32_t, 4> thresholds) {
  reset_store();
  minsupp_u = thresholds[0];
  minsupp_t = thresholds[1];
  minsupp_r = thresholds[2];
  minsupp_d = thresholds[3];
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("no temporary file for the base");
  struct Closer {
    std::FILE* f;
    ~Closer() {
      std::fclose(f);
      fp = nullptr;
    }
  } closer{file};
  std::fwrite(base_text.data(), 1, base_text.size(), file);
  std::rewind(file);
  fp = file;
  load_la_base();
}

#endif  // QUADMINE_TESTS_BASE_FROM_TEXT_H_
