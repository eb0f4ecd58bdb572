/*
 * Turns a helper's exceptions into an exit status. A UserError's text is printed untouched, so
 * program_failure adds the newline itself; other exception types pass through uncaught.
 */
#include "common/error.h"

#include <iostream>
#include <new>

int exit_status_of(std::string_view program, const std::function<void()>& work) {
  try {
    work();
  } catch (const UserError& error) {
    std::cerr << error.what();
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << program << ": out of memory\n";
    return 1;
  }
  return 0;
}

UserError program_failure(std::string_view program, const std::string& what) {
  std::string message(program);
  message += ": ";
  message += what;
  message += "\n";
  return UserError(message);
}
