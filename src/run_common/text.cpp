/*
 * Sends a run's messages to the C streams or to the calling thread's MessageSink, and converts
 * UTF-8 text to the console's character set. The two jobs are separate: the print functions pass
 * bytes on unconverted, so accented text has to go through localized() first. The character set is
 * one flag for the whole process, while the sink is chosen per thread and looked up at each print.
 */
#include "run_common/text.h"

#include <cctype>
#include <cstdarg>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace {

// Shared by all threads without synchronization, so it must be set before other threads call
// localized().
bool console_utf8 = false;

// Null means the C streams. A thread started while a MessagesTo is alive does not inherit its
// sink.
thread_local MessageSink* current_sink = nullptr;

// Formats into a small buffer first and repeats the work only for longer text. The first vsnprintf
// uses up `arguments`, hence the copy for the second.
std::string formatted(const char* format, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  char small[256];
  const int size = std::vsnprintf(small, sizeof small, format, arguments);
  std::string text;
  // A formatting error gives an empty text.
  if (size < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<std::size_t>(size) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(size));
  } else {
    // One extra byte holds the terminator vsnprintf writes, then is cut off: 300 characters need
    // 301 bytes.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

// Ignores case, '-' and '_', so "UTF-8" and "utf8" both match.
bool names_utf8(const char* codeset) {
  std::string name;
  for (const char* p = codeset; *p != '\0'; ++p) {
    if (*p != '-' && *p != '_') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  }
  return name == "utf8";
}

// The first variable that is not empty decides alone: LC_ALL=C gives false even when LANG is
// en_US.UTF-8.
bool locale_name_says_utf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string name = value;
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos) return false;
    // Cuts off a modifier: "en_US.UTF-8@euro" leaves "UTF-8". Without '@' the length wraps to a
    // huge number, which substr limits to the end of the string.
    return names_utf8(name.substr(dot + 1, name.find('@', dot) - dot - 1).c_str());
  }
  return false;
}

// Prints on standard output (standard error when `warning`), or to the
// thread's MessageSink.
void print_formatted(bool warning, const char* format, va_list arguments) {
  if (current_sink == nullptr) {
    std::vfprintf(warning ? stderr : stdout, format, arguments);
    return;
  }
  const std::string text = formatted(format, arguments);
  if (warning) {
    current_sink->warn(text);
  } else {
    current_sink->write(text);
  }
}

}  // namespace

void detect_console_charset() {
  // Only LC_CTYPE is taken from the environment: numbers keep the C format.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale call may overwrite the string it returned.
  std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    console_utf8 = codeset != nullptr && names_utf8(codeset);
  } else {
    // The locale is not installed (common in containers): its name still
    // tells the terminal's character set.
    console_utf8 = locale_name_says_utf8();
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

void set_console_utf8(bool utf8) { console_utf8 = utf8; }

std::string utf8_to_latin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      // Lead byte C2 leaves the second byte as the Latin-1 code; C3 adds 0x40, so é (C3 A9)
      // becomes E9.
      out.push_back(static_cast<char>(c == 0xC2 ? next : next + 0x40));
    } else {
      // Skip the continuation bytes of a character Latin-1 cannot hold.
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      // One '?' stands for the whole character: the three bytes of € give a single one.
      out.push_back('?');
    }
  }
  return out;
}

std::string localized(const char* utf8) {
  return console_utf8 ? std::string(utf8) : utf8_to_latin1(utf8);
}

// Keeping the previous sink lets these objects nest. They must end in reverse order, on the thread
// that made them, and before their sink does.
MessagesTo::MessagesTo(MessageSink& sink) : previous_(current_sink) { current_sink = &sink; }

MessagesTo::~MessagesTo() { current_sink = previous_; }

// No format is applied, so percent signs come out unchanged.
void print_text(std::string_view text) {
  if (current_sink != nullptr) {
    current_sink->write(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void print_message(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  print_formatted(false, format, arguments);
  va_end(arguments);
}

void flush_messages() {
  if (current_sink != nullptr) {
    current_sink->flush();
  } else {
    std::fflush(stdout);
  }
}

void print_warning(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  print_formatted(true, format, arguments);
  va_end(arguments);
}

void print_seconds(float seconds) {
  // "%g" is what an output stream does with a float by default; printf
  // keeps the bytes in stdout's own order, whatever stream stdout is.
  print_message("%g", static_cast<double>(seconds));
  flush_messages();
}
