#ifndef QUADMINE_RUN_COMMON_TEXT_H_
#define QUADMINE_RUN_COMMON_TEXT_H_

// Console text: the accented messages in the terminal's character set and
// the printing of times.

#include <string>

#include "common/error.h"

// Returns `utf8` (text written in UTF-8) in the console's character set:
// unchanged when the locale's character set is UTF-8, otherwise with its
// accented letters in Latin-1, the messages' historical encoding.
std::string localized(const char* utf8);

// Decides the console's character set from LC_ALL / LC_CTYPE / LANG as the C
// library resolves them, or, when that locale is not installed, from the
// codeset its name gives ("en_US.UTF-8"). Called once by the program; before that call (and in
// the tests unless they call it) the output is Latin-1.
void detect_console_charset();

// Forces the console character set (true: UTF-8), for tests.
void set_console_utf8(bool utf8);

// Converts the UTF-8 text to Latin-1; characters outside Latin-1 become '?'.
std::string utf8_to_latin1(const std::string& utf8);

// Prints `text` on standard output as it stands.
void print_text(const std::string& text);

// Prints a time in seconds the way an output stream prints a float by
// default (%g with six significant digits), e.g. 0.016, 2, 123.457.
void print_seconds(float seconds);

#endif  // QUADMINE_RUN_COMMON_TEXT_H_
