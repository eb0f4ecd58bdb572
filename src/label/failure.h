#ifndef QUADMINE_LABEL_FAILURE_H_
#define QUADMINE_LABEL_FAILURE_H_

// How quadmine-label's stages fail (see common/error.h): they throw a
// UserError whose text is the whole message that the program's main prints,
// its name first and a line end last.

#include <string>

#include "common/error.h"

// Returns the UserError for `what`: "quadmine-label: " + what + "\n".
inline UserError label_failure(const std::string& what) {
  return UserError("quadmine-label: " + what + "\n");
}

#endif  // QUADMINE_LABEL_FAILURE_H_
