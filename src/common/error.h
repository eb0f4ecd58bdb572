#ifndef QUADMINE_COMMON_ERROR_H_
#define QUADMINE_COMMON_ERROR_H_

// How failures travel in every program of the project: a failure the user
// can cause (a bad input, an unwritable output) is thrown as a UserError
// whose text is the whole message to show, and is caught once, by the
// program's entry, which prints it and exits with status 1. Memory
// exhaustion travels as std::bad_alloc to the same place. Nothing else
// reports failures: no error codes, no flags beside results.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

// The failure of a stage of a helper program: the UserError whose text is
// "<program>: " + what + "\n", the whole message that the program's entry
// (exit_status_of) prints. The one failure type of quadmine-prepare,
// quadmine-label and the prepared-set module they share.
UserError program_failure(std::string_view program, const std::string& what);

// The names of the helper programs, as their messages begin.
inline constexpr std::string_view kPrepareProgram = "quadmine-prepare";
inline constexpr std::string_view kLabelProgram = "quadmine-label";

// program_failure of quadmine-prepare and of quadmine-label.
inline UserError prepare_failure(const std::string& what) { return program_failure(kPrepareProgram, what); }
inline UserError label_failure(const std::string& what) { return program_failure(kLabelProgram, what); }

// The catching place of a helper program: runs `work` and returns 0, or,
// when it throws UserError or std::bad_alloc, prints the message (or
// "<program>: out of memory") on standard error and returns 1.
int exit_status_of(std::string_view program, const std::function<void()>& work);

#endif  // QUADMINE_COMMON_ERROR_H_
