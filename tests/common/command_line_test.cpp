/*
 * Checks how the program's arguments are judged: how threshold text becomes a number, which fault
 * is reported first, and what is printed with it. Tests of whole argument lists go through the
 * check helper, which resets the store, runs check_input with stdout captured, then closes the
 * global fp so that one case leaves no open base for the next. The accepted thresholds stay in
 * globals after the call, where a test can read them back.
 */
#include "common/command_line.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "pipeline/store.h"
#include "test_support.h"
#include "common/text.h"

TEST(CommandLineTest, ThresholdsAreReadAsAtolReadsThem) {
  struct Case {
    const char* text;
    bool in_range;
    int32_t value;
  } cases[] = {
      {"2", true, 2},          {"+4", true, 4},        {"2abc", true, 2},
      {"  7", true, 7},        {"abc", true, 0},       {"0", true, 0},
      {"-3", true, -3},        {"", true, 0},          {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"99999999999", false, 0}, {"-99999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parse_threshold(c.text, value), c.in_range) << c.text;
    // Out-of-range text has no expected value, so 2147483648, one past INT32_MAX, is tested for
    // refusal alone. Text without digits counts as in range with value 0, which leaves its refusal
    // to the >= 1 check in check_input.
    if (c.in_range) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

namespace {

// Runs check_input on the given arguments (program name added) and returns
// its verdict and what it printed.
std::pair<bool, std::string> check(std::vector<std::string> args) {
  reset_store();
  // The expected messages hold accented letters as UTF-8 bytes, so the console must be in that
  // mode while check_input prints.
  set_console_utf8(true);
  // This insertion must come before the pointers are taken: it moves the strings, and argv points
  // into them.
  args.insert(args.begin(), "quadmine");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  bool ok = false;
  std::string out = capture_stdout([&] { ok = check_input(argv.data(), static_cast<int>(argv.size())); });
  if (fp != nullptr) std::fclose(fp);
  fp = nullptr;
  set_console_utf8(false);
  return {ok, out};
}

const char kUsageStart[] = "\n\n\n\n ****************Pour Compiler ce programme : *******************\n\n\n";
const char kCountMessage[] = "\n ERROR : Le nombre de parametres d'entrees doit etre egale à 5.\n";
const char kBaseMessage[] = "\nERROR :  Base de transactions inexistante...\n";

std::string threshold_message(char dimension) {
  return std::string("\nERROR : Le seuil minsupp_") + dimension + " doit être >= 1...\n";
}

}  // namespace

TEST(CommandLineTest, UsageTextIsPrintedAsItStands) {
  const std::string out = capture_stdout([] { errors_input_line(); });
  EXPECT_EQ(out, std::string(kUsageStart) +
                     "\n Fichier_entree.txt MinSupp_u MinSupp_t MinSupp_r\n"
                     "\n Minsupp_u, MinSupp_t et MinSupp_r sont absolus et doivent etre "
                     "strictement superieurs a 0."
                     "\n Le programme donne le nombre de tri-concepts et le temps d'execution...\n"
                     "\n\n ******************See you in another life************************\n\n\n\n");
}

TEST(CommandLineTest, FirstFailingCheckPrintsItsMessageThenUsage) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  const std::string read_only = dir.write("ro.txt", "1 2 3 4\n");
  chmod(read_only.c_str(), 0444);
  const std::string missing = dir.path() + "/missing.txt";

  // The checks run in the order count, base, then thresholds u, t, r, d: a missing base with four
  // zeros reports the base, and 1, 0, 0, 0 reports t. Five arguments must follow the program name,
  // so four and six both fail.
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  } cases[] = {
      {{}, kCountMessage},
      {{base, "2", "2", "2"}, kCountMessage},
      {{base, "2", "2", "2", "2", "2"}, kCountMessage},
      {{missing, "0", "0", "0", "0"}, kBaseMessage},
      {{dir.path(), "2", "2", "2", "2"}, kBaseMessage},
      {{base, "0", "2", "2", "2"}, threshold_message('u')},
      {{base, "1", "0", "0", "0"}, threshold_message('t')},
      {{base, "1", "1", "-3", "1"}, threshold_message('r')},
      {{base, "1", "1", "1", "abc"}, threshold_message('d')},
      {{base, "99999999999", "1", "1", "1"}, threshold_message('u')},
      {{base, "2abc", "+4", "1", "1"}, ""},
      {{read_only, "2", "2", "2", "2"}, ""},
  };
  for (const Case& c : cases) {
    auto [ok, out] = check(c.args);
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << out;
      EXPECT_EQ(out, "");
    } else {
      EXPECT_FALSE(ok);
      // sizeof counts the closing NUL, hence the - 1. Only the message and the start of the usage
      // text are compared.
      EXPECT_EQ(out.substr(0, c.message.size() + sizeof kUsageStart - 1), c.message + kUsageStart)
          << out;
    }
  }
  // The last case of the table gave 2 for every threshold, so this list is run again to find 4 in
  // minsupp_t.
  auto [ok, out] = check({base, "2abc", "+4", "1", "1"});
  EXPECT_EQ(minsupp_u, 2);
  EXPECT_EQ(minsupp_t, 4);
  chmod(read_only.c_str(), 0644);
}

TEST(CommandLineTest, UnreadableBaseIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  // Mode 0200 leaves the file present but unreadable to its owner, which must give the same
  // message as a missing base.
  chmod(base.c_str(), 0200);
  auto [ok, out] = check({base, "2", "2", "2", "2"});
  EXPECT_FALSE(ok);
  EXPECT_EQ(out.rfind(kBaseMessage, 0), 0u);
}
