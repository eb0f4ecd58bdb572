#ifndef QUADMINE_PIPELINE_CODEURLS_H_
#define QUADMINE_PIPELINE_CODEURLS_H_

#include <cstdint>
#include <string>

// A resource code with its url, the entry type of the code list that the
// url lookups search.
class CodeUrls {
 public:
  // `code` starts at 0: no entry is ever read before a caller sets it, but a
  // fixed value keeps copies of a fresh entry deterministic.
  CodeUrls();

  int32_t code;
  std::string url;
};

#endif  // QUADMINE_PIPELINE_CODEURLS_H_
