#include "common/text.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <langinfo.h>

namespace {
bool console_utf8 = false;
}  // namespace

void detect_console_charset() {
  // Only LC_CTYPE is taken from the environment: numbers keep the C format.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    console_utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                          std::strcmp(codeset, "utf8") == 0);
  } else {
    console_utf8 = false;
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
      out.push_back(static_cast<char>(c == 0xC2 ? next : next + 0x40));
    } else {
      // Skip the continuation bytes of a character Latin-1 cannot hold.
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
      out.push_back('?');
    }
  }
  return out;
}

std::string localized(const char* utf8) {
  return console_utf8 ? std::string(utf8) : utf8_to_latin1(utf8);
}

void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_seconds(float seconds) {
  // The stream shares stdout's buffer (synchronised with stdio), so the
  // order with printf output is kept.
  std::cout << seconds;
  std::cout.flush();
}
