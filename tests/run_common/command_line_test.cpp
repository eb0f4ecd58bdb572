/*
 * Feeds whole argument lists to check_input and compares its verdict, what it printed and the
 * request it filled. Nearly everything goes through check(), which builds the argument vector,
 * captures standard output, closes the base that was opened and hands back a Checked. Two styles
 * of refusal are told apart: a plain run reads thresholds leniently and answers bad ones in French
 * with the long usage, while a run with --closed reads them strictly and answers in English with
 * the short usage. Both usage texts are captured once, before the tests start, and then serve as
 * the expected endings.
 */
#include "run_common/command_line.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "run_common/text.h"

// parse_threshold reports only whether the number fits in 32 signed bits. Text without digits,
// such as "abc" or "", counts as in range with the value 0, and so does "-3" with its own value.
// Refusing values below 1 is a later step, covered by the tests of check_input.
TEST(CommandLineTest, ThresholdsAreReadAsAtolReadsThem) {
  struct Case {
    const char* text;
    bool in_range;
    // Compared only when in_range is true; the 0 in the out-of-range rows is a filler and says
    // nothing about what the call leaves in its output.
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
    if (c.in_range) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

namespace {

// What is left of one check() call once the base is closed. The request is filled in whatever the
// outcome, so a test should look at it only after seeing kRun.
struct Checked {
  CommandLineOutcome outcome;
  std::string out;
  RunRequest request;
};

// Runs check_input on the given arguments (program name added) and returns
// its verdict, what it printed and the request.
Checked check(std::vector<std::string> args) {
  // The expected messages hold accented letters in UTF-8 ("egale à 5", "doit être"), so the
  // setting must be on while check_input prints. It is put to false at the end, not to its earlier
  // value.
  set_console_utf8(true);
  // Must come before the pointers are taken: inserting moves the strings, and pointers collected
  // earlier would dangle. The list is a by-value copy, so the caller's cases stay as they were.
  args.insert(args.begin(), "quadmine");
  std::vector<char*> argv;
  // argv points into the strings of args, which therefore must neither grow nor be destroyed until
  // check_input has returned.
  for (auto& a : args) argv.push_back(a.data());
  Checked checked{CommandLineOutcome::kError, "", {}};
  CommandLine line;
  // The outcome is set from inside the captured call, since capture_stdout hands back the text
  // alone. line lives outside the lambda because its base and request are still needed afterwards.
  checked.out = capture_stdout(
      [&] { checked.outcome = check_input(argv.data(), static_cast<int>(argv.size()), line); });
  // check_input leaves the opened base to its caller. The pointer stays null when no file was
  // opened, as for --help, and fclose must not be given null.
  if (line.base != nullptr) std::fclose(line.base);
  checked.request = line.request;
  set_console_utf8(false);
  return checked;
}

// The opening of the long usage, spelled out here so that the expected text does not come from the
// code under test.
const char kUsageStart[] = "\n\n\n\n ****************Pour Compiler ce programme : *******************\n\n\n";
std::string usage_text() {
  return capture_stdout([] { errors_input_line(); });
}
// Initialised before main by running the real printing code, as is kShortUsage below. A refusal is
// expected to be its message followed by exactly this text, so rewording the usage does not
// disturb the message tests.
const std::string kUsageRest = usage_text();
const std::string kShortUsage = capture_stdout([] { print_short_usage(); });
// The five parameters are the base and four thresholds; the program name is not counted.
const char kCountMessage[] = "\n ERROR : Le nombre de parametres d'entrees doit etre egale à 5.\n";
const char kBaseMessage[] = "\nERROR :  Base de transactions inexistante...\n";

// The letter is u, t, r or d, in the order of the thresholds on the command line. The same text
// serves a value below 1 and one that does not fit in 32 bits.
std::string threshold_message(char dimension) {
  return std::string("\nERROR : Le seuil minsupp_") + dimension + " doit être >= 1...\n";
}

}  // namespace

// The long usage is compared here with a literal. The other tests compare it with its own captured
// output, so they would not notice a change of wording.
TEST(CommandLineTest, UsageTextIsPrintedAsItStands) {
  const std::string out = capture_stdout([] { errors_input_line(); });
  EXPECT_EQ(out, std::string(kUsageStart) +
                     "\n Fichier_entree.txt MinSupp_u MinSupp_t MinSupp_r\n"
                     "\n Minsupp_u, MinSupp_t et MinSupp_r sont absolus et doivent etre "
                     "strictement superieurs a 0."
                     "\n Le programme donne le nombre de tri-concepts et le temps d'execution...\n"
                     "\n\n ******************See you in another life************************\n\n\n\n");
}

// The rows fix the order of the checks: number of arguments, then the base, then the thresholds
// from u to d. For example, a missing base with four zeros gets the base message, and "1", "0",
// "0", "0" gets the one for t.
TEST(CommandLineTest, FirstFailingCheckPrintsItsMessageThenUsage) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  const std::string read_only = dir.write("ro.txt", "1 2 3 4\n");
  // A base that can be read but not written must still be accepted, since mining needs only to
  // read it.
  chmod(read_only.c_str(), 0444);
  const std::string missing = dir.path() + "/missing.txt";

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
      // Past the signed 32-bit range: the historical text, as the value
      // stored in 32 bits gets it (the cause goes to standard error).
      {{base, "99999999999", "1", "1", "1"}, threshold_message('u')},
      {{base, "1", "2147483648", "1", "1"}, threshold_message('t')},
      {{base, "1", "1", " +2147483648x", "1"}, threshold_message('r')},
      {{base, "1", "1", "1", "-2147483649"}, threshold_message('d')},
      // The first threshold at fault is named, whatever is wrong with it.
      {{base, "0", "2147483648", "1", "1"}, threshold_message('u')},
      {{base, "1e3", "2.5", "1", "1"}, ""},
      {{base, "2abc", "+4", "1", "1"}, ""},
      {{read_only, "2", "2", "2", "2"}, ""},
  };
  for (const Case& c : cases) {
    const Checked checked = check(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(checked.outcome, CommandLineOutcome::kRun) << checked.out;
      // An accepted run must leave standard output empty at this stage.
      EXPECT_EQ(checked.out, "");
    } else {
      EXPECT_EQ(checked.outcome, CommandLineOutcome::kError);
      // Full equality, so a second message after the first would fail: checking has to stop at the
      // first fault.
      EXPECT_EQ(checked.out, c.message + kUsageRest) << checked.out;
    }
  }
  // The digits at the start decide: "2abc" gives 2 and "+4" gives 4, so the minimum sizes become
  // 2, 4, 1, 1. Without options, the run is not closed and the output has its default name.
  const Checked accepted = check({base, "2abc", "+4", "1", "1"});
  EXPECT_EQ(accepted.request.minimum, (std::array<int64_t, 4>{2, 4, 1, 1}));
  EXPECT_FALSE(accepted.request.closed);
  EXPECT_EQ(accepted.request.output, "quadri_concepts.txt");
  chmod(read_only.c_str(), 0644);
}

// The exact mode reads each threshold whole and says in English what is
// wrong with it or with the base; the default run keeps atol's reading.
TEST(CommandLineTest, ExactModeSaysWhatIsWrong) {
  // Beyond the wording, the rows fix which fault wins. With "0", "x" the first threshold is named
  // as below 1; with "1", "x", "0" the second is named as not a number, though the third is wrong
  // too.
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  const std::string missing = dir.path() + "/missing.txt";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  } cases[] = {
      {{"--closed", dir.path(), "1", "1", "1", "1"}, "\nERROR: the base " + dir.path() + " is a directory, not a file\n"},
      {{"--closed", missing, "1", "1", "1", "1"},
       "\nERROR: cannot read the base " + missing + ": No such file or directory\n"},
      {{"--closed", base, "1e3", "1", "1", "1"},
       "\nERROR: MINSUPP_U \"1e3\" is not a whole number (from 1 to 2147483647)\n"},
      {{"--closed", base, "1", "2abc", "1", "1"},
       "\nERROR: MINSUPP_T \"2abc\" is not a whole number (from 1 to 2147483647)\n"},
      {{"--closed", base, "1", "1", " 3", "1"},
       "\nERROR: MINSUPP_R \" 3\" is not a whole number (from 1 to 2147483647)\n"},
      {{"--closed", base, "1", "1", "1", "2147483648"},
       "\nERROR: MINSUPP_D \"2147483648\" is out of range (from 1 to 2147483647)\n"},
      {{"--closed", base, "1", "1", "1", "-2147483649"},
       "\nERROR: MINSUPP_D \"-2147483649\" is out of range (from 1 to 2147483647)\n"},
      {{"--closed", base, "0", "1", "1", "1"}, "\nERROR: MINSUPP_U \"0\" is below 1 (from 1 to 2147483647)\n"},
      {{"--closed", base, "", "1", "1", "1"}, "\nERROR: MINSUPP_U \"\" is not a whole number (from 1 to 2147483647)\n"},
      {{"--closed", base, "0", "x", "1", "1"}, "\nERROR: MINSUPP_U \"0\" is below 1 (from 1 to 2147483647)\n"},
      {{"--closed", base, "1", "x", "0", "1"}, "\nERROR: MINSUPP_T \"x\" is not a whole number (from 1 to 2147483647)\n"},
      {{"--closed", "--top", "3", base, "+2", "2147483647", "007", "1"}, ""},
  };
  for (const Case& c : cases) {
    const Checked checked = check(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(checked.outcome, CommandLineOutcome::kRun) << checked.out;
      // The expected sizes belong to the single accepted row: "+2", "2147483647", "007" and "1"
      // give 2, INT32_MAX, 7 and 1, so a sign and leading zeros are allowed. Another accepted row
      // with other thresholds would need its own expected values.
      EXPECT_EQ(checked.request.minimum, (std::array<int64_t, 4>{2, INT32_MAX, 7, 1}));
    } else {
      EXPECT_EQ(checked.outcome, CommandLineOutcome::kError);
      EXPECT_EQ(checked.out, c.message + kShortUsage) << checked.out;
    }
  }
  // Without --closed, atol's reading: "1e3" is 1, "2.5" is 2.
  const Checked lenient = check({base, "1e3", "2.5", "1", "1"});
  EXPECT_EQ(lenient.outcome, CommandLineOutcome::kRun);
  EXPECT_EQ(lenient.request.minimum[0], 1);
  EXPECT_EQ(lenient.request.minimum[1], 2);
}

TEST(CommandLineTest, UnreadableBaseIsRefused) {
  // Root bypasses the permission bits, so the base would open and the refusal could not be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  // Write permission alone: the file exists, yet opening it for reading fails. It gets the same
  // message as a missing base.
  chmod(base.c_str(), 0200);
  const Checked checked = check({base, "2", "2", "2", "2"});
  EXPECT_EQ(checked.outcome, CommandLineOutcome::kError);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(checked.out.rfind(kBaseMessage, 0), 0u);
}

TEST(CommandLineTest, OptionsComeBeforeTheBase) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  const std::string dash_base = dir.write("-odd.txt", "1 2 3 4\n");
  struct Case {
    std::vector<std::string> args;
    bool closed;
    // 0 stands for --threads not given.
    int threads;
    int shard_index, shard_count;
    std::string output;
  } cases[] = {
      {{"--closed", base, "1", "1", "1", "1"}, true, 0, 1, 1, "quadri_concepts.txt"},
      {{"--threads", "2", "--closed", "--shard", "3/4", base, "1", "1", "1", "1"}, true, 2, 3, 4, "quadri_concepts.txt"},
      {{"--threads=1", "--shard=1/1", "--closed", base, "1", "1", "1", "1"}, true, 1, 1, 1, "quadri_concepts.txt"},
      {{"--threads", "2", base, "1", "1", "1", "1"}, false, 2, 1, 1, "quadri_concepts.txt"},
      {{"-o", "out.txt", base, "1", "1", "1", "1"}, false, 0, 1, 1, "out.txt"},
      {{"--output=dir/out.txt", "--closed", base, "1", "1", "1", "1"}, true, 0, 1, 1, "dir/out.txt"},
      {{"--", base, "1", "1", "1", "1"}, false, 0, 1, 1, "quadri_concepts.txt"},
      {{"--closed", "--", dash_base, "1", "1", "1", "1"}, true, 0, 1, 1, "quadri_concepts.txt"},
  };
  for (const Case& c : cases) {
    const Checked checked = check(c.args);
    // Stops the test on a refusal, because the fields read below mean something only for an
    // accepted request.
    ASSERT_EQ(checked.outcome, CommandLineOutcome::kRun) << checked.out;
    EXPECT_FALSE(checked.request.noise) << "no tolerance unless asked";
    // This tests that the gap is unset, not that it is zero: 0 is a real value that --contiguous
    // can give.
    EXPECT_FALSE(checked.request.gap);
    EXPECT_EQ(checked.request.closed, c.closed);
    EXPECT_EQ(checked.request.threads, c.threads);
    // Without --shard the part is unset and the default ShardPart stands in, which the rows expect
    // to be 1 of 1. An explicit 1/1 therefore compares the same here.
    EXPECT_EQ(checked.request.shard.value_or(ShardPart{}).index, c.shard_index);
    EXPECT_EQ(checked.request.shard.value_or(ShardPart{}).count, c.shard_count);
    EXPECT_EQ(checked.request.output, c.output);
  }
}

TEST(CommandLineTest, ConstraintsOfTheExactModeAreRead) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  // --noise and --max-sizes each take four values, in the order of the thresholds. A maximum of 0
  // sets no bound: "0 5 0 9" passes against the minimums 1, 2, 1, 1, although 0 is below 1.
  const Checked checked = check({"--closed", "--noise", "1", "0", "2", "0", "--max-sizes", "0", "5", "0", "9",
                                 "--min-area=12", "--top", "7", "--contiguous", "0", base, "1", "2", "1", "1"});
  ASSERT_EQ(checked.outcome, CommandLineOutcome::kRun) << checked.out;
  EXPECT_EQ(checked.request.noise, (std::array<int64_t, 4>{1, 0, 2, 0}));
  EXPECT_EQ(checked.request.max_sizes, (std::array<int64_t, 4>{0, 5, 0, 9}));
  EXPECT_EQ(checked.request.min_area, 12);
  EXPECT_EQ(checked.request.top, 7);
  EXPECT_EQ(checked.request.gap, 0);
}

// An option fault is answered in English even when --closed is absent, unlike a threshold fault in
// a plain run. The last row shows --closed with a missing threshold getting its own message
// instead of the French one on the count.
TEST(CommandLineTest, BadOptionsAreRefusedWithTheUsage) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  } cases[] = {
      {{"--bogus", base, "1", "1", "1", "1"}, "unknown option --bogus"},
      {{"-x", base, "1", "1", "1", "1"}, "unknown option -x"},
      {{"--closed", base, "1", "1", "1", "1", "--bogus"}, "unknown option --bogus"},
      {{"--threads", "0", base, "1", "1", "1", "1"}, "--threads"},
      {{"--threads", "many", base, "1", "1", "1", "1"}, "--threads"},
      {{"--closed", "--shard", "0/2", base, "1", "1", "1", "1"}, "--shard"},
      {{"--closed", "--shard", "3/2", base, "1", "1", "1", "1"}, "--shard"},
      {{"--closed", "--shard", "1", base, "1", "1", "1", "1"}, "--shard"},
      {{"--closed", "--shard", "1/2x", base, "1", "1", "1", "1"}, "--shard"},
      {{"--shard", "1/2", base, "1", "1", "1", "1"}, "--shard applies with --closed only"},
      {{"--noise", "1", "1", "1", "1", base, "1", "1", "1", "1"}, "--noise applies with --closed only"},
      {{"--top", "3", base, "1", "1", "1", "1"}, "--top applies with --closed only"},
      {{"--contiguous", "1", base, "1", "1", "1", "1"}, "--contiguous applies with --closed only"},
      {{"--min-area", "8", base, "1", "1", "1", "1"}, "--min-area applies with --closed only"},
      {{"--max-sizes", "3", "0", "0", "0", base, "1", "1", "1", "1"}, "--max-sizes applies with --closed only"},
      {{"--closed", "--noise", "1", "1", "1", base, "1", "1", "1", "1"}, "--noise"},
      {{"--closed", "--noise", "1", "-1", "1", "1", base, "1", "1", "1", "1"}, "--noise"},
      {{"--closed", "--max-sizes", "3", "x", "0", "0", base, "1", "1", "1", "1"}, "--max-sizes"},
      {{"--closed", "--top", "0", base, "1", "1", "1", "1"}, "--top"},
      {{"--closed", "--min-area", "-2", base, "1", "1", "1", "1"}, "--min-area"},
      {{"--closed", "--contiguous", "-1", base, "1", "1", "1", "1"}, "--contiguous"},
      // A bound below its threshold leaves nothing to mine.
      {{"--closed", "--max-sizes", "0", "1", "0", "0", base, "1", "2", "1", "1"},
       "--max-sizes: the maximum size 1 is below its minimum size 2"},
      {{"--output", ""}, "--output"},
      {{"--threads"}, "--threads"},
      {{"--closed", base, "1", "1", "1"}, "--closed takes BASE and four minimum sizes"},
  };
  for (const Case& c : cases) {
    const Checked checked = check(c.args);
    EXPECT_EQ(checked.outcome, CommandLineOutcome::kError) << c.message_part;
    EXPECT_EQ(checked.out.rfind("\n", 0), 0u) << checked.out;
    // Every option error is the English one, with the short usage.
    EXPECT_EQ(checked.out.rfind("\nERROR: ", 0), 0u) << checked.out;
    EXPECT_NE(checked.out.find(c.message_part), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(kShortUsage), std::string::npos) << checked.out;
    // These words come from the long French usage, which must not be printed along with the short
    // one.
    EXPECT_EQ(checked.out.find("Pour Compiler"), std::string::npos) << checked.out;
  }
}

TEST(CommandLineTest, HelpAndVersionPrintAndStop) {
  // Each flag is given with no base or thresholds, so it has to be handled before the arguments
  // are counted.
  for (const char* flag : {"--help", "-h"}) {
    const Checked checked = check({flag});
    EXPECT_EQ(checked.outcome, CommandLineOutcome::kDone);
    for (const char* part : {"MINSUPP_U", "MINSUPP_T", "MINSUPP_R", "MINSUPP_D", "--closed",
                             "--threads", "--shard", "--noise", "--max-sizes", "--min-area", "--top",
                             "--contiguous", "--output", "quadri_concepts.txt", "Exit status"}) {
      EXPECT_NE(checked.out.find(part), std::string::npos) << part;
    }
  }
  // The extra word shows that --version ends the reading before the remaining arguments are
  // judged.
  const Checked version = check({"--version", "ignored"});
  EXPECT_EQ(version.outcome, CommandLineOutcome::kDone);
  // Only the program name is fixed, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("quadmine ", 0), 0u) << version.out;
}
