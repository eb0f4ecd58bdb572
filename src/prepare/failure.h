#ifndef QUADMINE_PREPARE_FAILURE_H_
#define QUADMINE_PREPARE_FAILURE_H_

// How quadmine-prepare's stages fail (see common/error.h): they throw a
// UserError whose text is the whole message that the program's main prints,
// its name first and a line end last.

#include <string>

#include "common/error.h"

// Returns the UserError for `what`: "quadmine-prepare: " + what + "\n".
inline UserError prepare_failure(const std::string& what) {
  return UserError("quadmine-prepare: " + what + "\n");
}

#endif  // QUADMINE_PREPARE_FAILURE_H_
