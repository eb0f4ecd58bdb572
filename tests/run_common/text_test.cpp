/*
 * Checks how seconds are printed, how UTF-8 becomes Latin-1 and how the console encoding follows
 * the locale variables. The last test changes the process environment, puts it back, and leaves
 * the console on Latin-1.
 */
#include "run_common/text.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

TEST(TextTest, SecondsAndLatin1) {
  struct Case {
    float seconds;
    const char* printed;
  } cases[] = {{0.016f, "0.016"}, {2.0f, "2"}, {123.4567f, "123.457"}, {0.0f, "0"}, {1234567.0f, "1.23457e+06"}};
  for (const Case& c : cases) {
    EXPECT_EQ(capture_stdout([&] { print_seconds(c.seconds); }), c.printed);
  }
  // The literals are split because "c" is a hex digit and would be taken into the escape before
  // it. The three-byte euro sign has no Latin-1 code and becomes one "?".
  EXPECT_EQ(utf8_to_latin1("l'\xC3\xA9" "criture \xC3\xA0 \xC3\xAA \xE2\x82\xAC"), "l'\xE9" "criture \xE0 \xEA ?");
}

TEST(TextTest, CharacterSetFromTheNameOfALocaleThatIsNotInstalled) {
  struct Case {
    const char* lc_all;
    const char* lang;
    bool utf8;
  } cases[] = {
      {"", "xx_NOWHERE.UTF-8", true},
      {"", "xx_NOWHERE.utf8@euro", true},
      {"", "xx_NOWHERE.ISO-8859-1", false},
      {"xx_NOWHERE.ISO-8859-15", "xx_NOWHERE.UTF-8", false},  // LC_ALL first
      {"", "xx_NOWHERE", false},
      {"C", "xx_NOWHERE.UTF-8", false},
  };
  const char* saved_names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool was_set[3];
  for (int n = 0; n < 3; ++n) {
    const char* value = std::getenv(saved_names[n]);
    was_set[n] = value != nullptr;
    // Copied because setenv may invalidate the pointer getenv returned.
    if (value != nullptr) saved[n] = value;
  }
  // LC_CTYPE ranks above LANG, so an inherited value would override the rows that set only LANG.
  unsetenv("LC_CTYPE");
  for (const Case& c : cases) {
    setenv("LC_ALL", c.lc_all, 1);
    setenv("LANG", c.lang, 1);
    detect_console_charset();
    EXPECT_EQ(localized("\xC3\xA9"), c.utf8 ? "\xC3\xA9" : "\xE9") << c.lc_all << " / " << c.lang;
  }
  for (int n = 0; n < 3; ++n) {
    if (was_set[n]) {
      setenv(saved_names[n], saved[n].c_str(), 1);
    } else {
      unsetenv(saved_names[n]);
    }
  }
  set_console_utf8(false);
}
