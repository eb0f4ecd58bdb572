#ifndef QUADMINE_RUN_COMMON_TEXT_H_
#define QUADMINE_RUN_COMMON_TEXT_H_

// Console text: the accented messages in the terminal's character set and
// the printing of times, and where a run's messages go.

#include <string>
#include <string_view>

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

// Where the messages of a run go, when not on the standard streams (the
// Python package keeps none).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // A piece of the messages, in order; what the program prints on
  // standard output.
  virtual void write(std::string_view text) = 0;
  // The messages so far are complete (the program flushes standard output).
  virtual void flush() = 0;
  // A warning; what the program prints on standard error.
  virtual void warn(std::string_view text) = 0;
};

// Sends the messages printed on the calling thread to `sink` for its
// lifetime (the threads of a run print none); the C streams are left alone.
class MessagesTo {
 public:
  explicit MessagesTo(MessageSink& sink);
  ~MessagesTo();
  MessagesTo(const MessagesTo&) = delete;
  MessagesTo& operator=(const MessagesTo&) = delete;

 private:
  MessageSink* previous_;
};

// Prints `text` as it stands: on standard output, or to the calling
// thread's MessageSink. So do the functions below.
void print_text(std::string_view text);

// Prints as printf does.
void print_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output (the MessageSink).
void flush_messages();

// Prints as printf does, on standard error (the MessageSink's warnings).
void print_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a time in seconds the way an output stream prints a float by
// default (%g with six significant digits), e.g. 0.016, 2, 123.457, then
// flushes.
void print_seconds(float seconds);

#endif  // QUADMINE_RUN_COMMON_TEXT_H_
