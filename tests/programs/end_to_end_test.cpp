// Runs the built program as a user would, in a scratch directory with no
// terminal on standard input, and checks its whole output and result file.

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

std::string quoted(const std::string& s) { return shell_quoted(s); }

// The default locale "C" makes the program write its accented French in Latin-1, which is why the
// expected texts below spell é as the single byte \xE9. Pass "C.UTF-8" to get the two-byte form
// instead.
ProgramRun run_program(const std::string& binary, const TempDir& dir, const std::string& args,
                       const std::string& locale = "C") {
  return run_miner(dir.path(), args, "exec ", binary, locale);
}

// Times change from run to run; everything else must match to the byte.
std::string masked(const std::string& out) {
  // The class also takes e, + and -, because a very short time may print with an exponent: "Time :
  // 1.2e-05 secondes" becomes "Time : T secondes". The expected texts carry the same "T secondes".
  return std::regex_replace(out, std::regex("[0-9.e+-]+ secondes"), "T secondes");
}

// Builds the tail of a default run's output, where the number of records written is the one figure
// that varies; the other two counts are fixed at 0. The key prompt comes twice even with no
// terminal to wait on. The times are already in masked form, so compare this only with text that
// went through masked().
std::string summary(int written) {
  return "\n\n\nTime : T secondes"
         "\n\n**********Nombre de tri-concepts fr\xE9quents extraits =  " +
         std::to_string(written) +
         " \n-----------------------------------\n"
         "\n\n**********Nombre de tri-concepts FAUX =  0 \n-----------------------------------\n"
         "\n\n**********Nombre de tri-sets fr\xE9quents =  0 \n-----------------------------------\n"
         "\n\t\tAppuyez sur une touche pour MoveOn\n\t\tAppuyez sur une touche pour MoveOn";
}

// The base of the tag phase's worked example, as a loader input.
const char kWorkedBase[] =
    "1 10 1 1\n2 10 1 1\n3 10 1 1\n1 11 1 1\n2 11 1 1\n3 11 1 1\n1 12 1 1\n2 12 1 1\n"
    "2 13 1 1\n3 13 1 1\n4 13 1 1\n7 14 2 1\n8 14 2 1\n7 15 2 1\n8 15 2 1\n"
    "8 16 3 1\n9 16 3 1\n8 17 3 1\n9 17 3 1\n";

// Both programs are held to the same expected bytes, so a change to one that alters its output or
// its result order fails here.
const char* const kBinaries[] = {QUADMINE_BINARY, QUADMINE_REFERENCE_BINARY};

}  // namespace

TEST(EndToEndTest, WholePipelineOnAHandWorkedBase) {
  // The literal is split after \xE9 in "l'\xE9" "criture" because a hex escape takes every hex
  // digit that follows it, and the c would be read as one. In "fr\xE9quents" no split is needed,
  // as q is not a hex digit.
  const std::string expected_out =
      "\n\nChargement de la base...\nExtraction de US...\n"
      "\n\n******ens_code_urls = 0\n\t******Taille de la Base: 19  ******\npour l'instant...8\n"
      "\n\n\nTime for extracting US : T secondes"
      "\n\n\tExtraction des Tri-Concepts...Please Wait!\n"
      "\nExtraction de TS...8\n"
      "\n\n\nTime for extracting TS : T secondes"
      "\nExtraction de RS...7\n\nNombre de (US,TS,r) = 9\n"
      "\nExtraction de DS...9\n\nNombre de (US,TS,r) = 11\n"
      "\n\n********Mnt, l'\xE9" "criture du r\xE9sultat********" +
      summary(4);
  // The order of records and of elements is part of the contract: the second record lists tag 12
  // before 10 and 11. It can be checked by hand, since users 1 and 2 both have tags 10, 11 and 12
  // on resource 1 and value 1, which meets the minimum of 2 users and 2 tags. The four records
  // here match summary(4) above.
  const std::string expected_result =
      "\nU = {1, 2, 3, },  T = {10, 11, },  R = {1, },  D = {1, }"
      "\nU = {1, 2, },  T = {12, 10, 11, },  R = {1, },  D = {1, }"
      "\nU = {7, 8, },  T = {14, 15, },  R = {2, },  D = {1, }"
      "\nU = {2, 3, },  T = {10, 11, 13, },  R = {1, },  D = {1, }";
  for (const char* binary : kBinaries) {
    TempDir dir;
    dir.write("base.txt", kWorkedBase);
    // Leftover text in the result's place shows that a run replaces the file: had it appended, the
    // exact comparison below would fail.
    dir.write("quadri_concepts.txt", "result of an earlier run");
    const ProgramRun run = run_program(binary, dir, "base.txt 2 2 1 1");
    EXPECT_EQ(run.status, 0) << binary;
    EXPECT_EQ(masked(run.out), expected_out) << binary;
    EXPECT_EQ(run.result, expected_result) << binary;
  }
}

// An expected result of "" means that the file was written and is empty, which differs from the
// "<absent>" of a refused run: finding nothing is a success with status 0. The negative case also
// fixes the element order, -3 before -4 as in the base, where sorting would turn them round.
TEST(EndToEndTest, SmallCases) {
  struct Case {
    const char* name;
    std::string base;
    const char* thresholds;
    std::string result;
  } cases[] = {
      {"empty base", "", "1 1 1 1", ""},
      {"nothing reaches the thresholds", "1 2 3 4\n", "2 1 1 1", ""},
      {"one line, all thresholds 1", "5 6 7 8\n", "1 1 1 1", "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }"},
      {"negative identifiers, thresholds met exactly",
       "-3 -2 -1 -5\n-4 -2 -1 -5\n", "2 1 1 1",
       "\nU = {-3, -4, },  T = {-2, },  R = {-1, },  D = {-5, }"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("base.txt", c.base);
    const ProgramRun run = run_program(QUADMINE_BINARY, dir, std::string("base.txt ") + c.thresholds);
    EXPECT_EQ(run.status, 0) << c.name << run.out;
    EXPECT_EQ(run.result, c.result) << c.name;
  }
}

TEST(EndToEndTest, ErrorsExitWithStatusOneAndWriteNothing) {
  struct Case {
    const char* args;
    const char* message_start;
  } cases[] = {
      {"", "\n ERROR : Le nombre de parametres d'entrees doit etre egale \xE0 5.\n\n\n\n\n ****"},
      {"base.txt 2 2 2", "\n ERROR : Le nombre"},
      {"base.txt 2 2 2 2 2", "\n ERROR : Le nombre"},
      {"missing.txt 2 2 2 2", "\nERROR :  Base de transactions inexistante...\n"},
      {"subdir 2 2 2 2", "\nERROR :  Base de transactions inexistante...\n"},
      {"base.txt 1 0 0 0", "\nERROR : Le seuil minsupp_t doit \xEAtre >= 1...\n"},
      {"base.txt 1 1 1 99999999999", "\nERROR : Le seuil minsupp_d doit \xEAtre >= 1...\n"},
      {"bad.txt 2 2 2 2", "\n\nChargement de la base...\nExtraction de US...\n\nERROR : Ligne 3 "},
      {"/dev/zero 1 1 1 1", "\n\nChargement de la base...\nExtraction de US...\n\nERROR : Ligne 1 "},
      {"--bogus base.txt 1 1 1 1", "\nERROR: unknown option --bogus\nUsage: quadmine --closed"},
      {"--threads 0 base.txt 1 1 1 1", "\nERROR: --threads"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("base.txt", "1 2 3 4\n");
    dir.write("bad.txt", "1 2 3 4\n2 2 3 4\n1 2 3 four\n");
    mkdir((dir.path() + "/subdir").c_str(), 0755);
    const ProgramRun run = run_program(QUADMINE_BINARY, dir, c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the output.
    EXPECT_EQ(run.out.rfind(c.message_start, 0), 0u) << c.args << "\n" << run.out;
    EXPECT_EQ(run.result, "<absent>") << c.args;
  }
}

// Each refusal names its real cause: the default run keeps its historical
// text on standard output and gives the cause on standard error; the exact
// mode says it in English. Thresholds: atol's reading in the default run
// (1e3 is 1), the whole text in the exact mode.
TEST(EndToEndTest, MessagesSayWhatIsWrong) {
  // The numeric cases sit one step outside the int range: 2147483648 is one above its maximum and
  // -2147483649 one below its minimum. The last case succeeds because 1e3 and 1abc are both read
  // as 1; were 1e3 taken as 1000, a base with a single user would give no record.
  struct Case {
    const char* args;
    int status;
    const char* out_start;  // of standard output and error merged
    const char* also;       // found somewhere in them; "" for nothing more
  } cases[] = {
      {"subdir 2 2 2 2", 1, "\nERROR :  Base de transactions inexistante...\n",
       "\nquadmine: the base subdir is a directory, not a file\n"},
      {"missing.txt 2 2 2 2", 1, "\nERROR :  Base de transactions inexistante...\n",
       "\nquadmine: cannot read the base missing.txt: No such file or directory\n"},
      {"--closed subdir 2 2 2 2", 1, "\nERROR: the base subdir is a directory, not a file\nUsage: quadmine --closed", ""},
      {"base.txt 2147483648 1 1 1", 1, "\nERROR : Le seuil minsupp_u doit \xEAtre >= 1...\n",
       "\nquadmine: MINSUPP_U 2147483648 is out of range (from 1 to 2147483647)\n"},
      {"base.txt 1 1 1 -2147483649", 1, "\nERROR : Le seuil minsupp_d doit \xEAtre >= 1...\n",
       "\nquadmine: MINSUPP_D -2147483649 is out of range (from 1 to 2147483647)\n"},
      {"--closed base.txt 2147483648 1 1 1", 1,
       "\nERROR: MINSUPP_U \"2147483648\" is out of range (from 1 to 2147483647)\n", ""},
      {"--closed base.txt 1 1e3 1 1", 1,
       "\nERROR: MINSUPP_T \"1e3\" is not a whole number (from 1 to 2147483647)\n", ""},
      {"--closed --top 1 base.txt 1 1 2abc 1", 1,
       "\nERROR: MINSUPP_R \"2abc\" is not a whole number (from 1 to 2147483647)\n", ""},
      {"base.txt 1e3 1abc 1 1", 0, "\n\nChargement de la base...", "U = {1, },  T = {2, }"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("base.txt", "1 2 3 4\n");
    mkdir((dir.path() + "/subdir").c_str(), 0755);
    const ProgramRun run = run_program(QUADMINE_BINARY, dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out.rfind(c.out_start, 0), 0u) << c.args << "\n" << run.out;
    // The result file is joined to the output because the last case looks for its record there,
    // not among the messages. An empty `also` is found at position 0, so such a case passes this
    // check.
    EXPECT_NE((run.out + run.result).find(c.also), std::string::npos) << c.args << "\n" << run.out;
  }
}

// The helper programs too name a directory given as their input as such.
TEST(EndToEndTest, HelperProgramsNameADirectoryInputAsSuch) {
  TempDir dir;
  mkdir((dir.path() + "/subdir").c_str(), 0755);
  // The system's own wording is asked for at run time, so the expected messages do not depend on
  // how the C library phrases this error.
  const std::string cause = std::strerror(EISDIR);
  const struct {
    std::string command;
    std::string message;
  } cases[] = {
      {shell_quoted(QUADMINE_PREPARE_BINARY) + " -o out subdir", "quadmine-prepare: cannot read subdir: " + cause + "\n"},
      {shell_quoted(QUADMINE_LABEL_BINARY) + " subdir", "quadmine-label: cannot read result file subdir: " + cause + "\n"},
      {shell_quoted(QUADMINE_LABEL_BINARY) + " --users subdir -",
       "quadmine-label: cannot read dictionary subdir: " + cause + "\n"},
  };
  for (const auto& c : cases) {
    // The empty standard input keeps a command that reads it from waiting for the test's own. The
    // comparison with run.err below is of the whole text, so a second message would fail it too.
    const ProgramRun run = run_command(dir.path(), c.command + " < /dev/null");
    EXPECT_EQ(run.status, 1) << c.command;
    EXPECT_EQ(run.err, c.message) << c.command;
  }
}

TEST(EndToEndTest, UnwritableResultIsAnError) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  // A directory in the result's place cannot be replaced, even by root.
  mkdir((dir.path() + "/quadri_concepts.txt").c_str(), 0755);
  const ProgramRun run = run_program(QUADMINE_BINARY, dir, "base.txt 1 1 1 1");
  EXPECT_EQ(run.status, 1);
  // A search and not a prefix test, since the loading and mining messages are printed before the
  // result is written.
  EXPECT_NE(run.out.find("\nERROR : "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Nombre de tri-concepts"), std::string::npos) << "no summary after a failure";
}

TEST(EndToEndTest, OutputOptionHelpAndVersion) {
  TempDir dir;
  dir.write("base.txt", "5 6 7 8\n");
  mkdir((dir.path() + "/out").c_str(), 0755);
  const ProgramRun named = run_program(QUADMINE_BINARY, dir, "-o out/mine.txt base.txt 1 1 1 1");
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_EQ(named.result, "<absent>") << "nothing in the default place";
  EXPECT_EQ(read_file(dir.path() + "/out/mine.txt"), "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }");

  // No base or thresholds are given, so --help and --version have to be acted on before the
  // arguments are counted; a run with no arguments at all ends with status 1.
  const ProgramRun help = run_program(QUADMINE_BINARY, dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quadmine [OPTIONS]", 0), 0u) << help.out;
  const ProgramRun version = run_program(QUADMINE_BINARY, dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quadmine ", 0), 0u) << version.out;
}

// /dev/full accepts being opened but fails each write as if the disk were full. The base and
// thresholds are good, so the status of 1 can come only from the lost messages. The error is
// looked for on standard error, which run_command captures apart, because standard output can no
// longer carry it.
TEST(EndToEndTest, LostStandardOutputIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.write("base.txt", "5 6 7 8\n");
  const ProgramRun run =
      run_command(dir.path(), quoted(QUADMINE_BINARY) + " base.txt 1 1 1 1 > /dev/full < /dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("\nERROR : ", 0), 0u) << run.err;
}

// The same run is made under two character sets: é is the single byte E9 in Latin-1 and the pair
// C3 A9 in UTF-8.
TEST(EndToEndTest, AccentsFollowTheLocaleCharacterSet) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  const ProgramRun latin1 = run_program(QUADMINE_BINARY, dir, "base.txt 1 1 1 1", "C");
  const ProgramRun utf8 = run_program(QUADMINE_BINARY, dir, "base.txt 1 1 1 1", "C.UTF-8");
  EXPECT_NE(latin1.out.find("l'\xE9" "criture du r\xE9sultat"), std::string::npos);
  EXPECT_NE(utf8.out.find("l'\xC3\xA9" "criture du r\xC3\xA9sultat"), std::string::npos);
  EXPECT_NE(utf8.out.find("fr\xC3\xA9quents"), std::string::npos);
}

TEST(EndToEndTest, ExampleBaseMinesTheSameAsTheReference) {
  TempDir dir;
  const std::string base = read_file(QUADMINE_EXAMPLE_BASE);
  dir.write("base.txt", base);
  for (const char* thresholds : {"1 1 1 1", "2 2 2 2"}) {
    const ProgramRun fast = run_program(QUADMINE_BINARY, dir, std::string("base.txt ") + thresholds);
    const ProgramRun literal = run_program(QUADMINE_REFERENCE_BINARY, dir, std::string("base.txt ") + thresholds);
    EXPECT_EQ(fast.status, 0);
    EXPECT_EQ(masked(fast.out), masked(literal.out)) << thresholds;
    EXPECT_EQ(fast.result, literal.result) << thresholds;
    // Two empty results would also be equal, so this keeps the comparison above from passing
    // without any concept having been mined.
    EXPECT_NE(fast.result, "") << thresholds;
  }
}

TEST(EndToEndTest, WaitsForOneKeyOnATerminalAndRestoresIt) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  ProgramLaunch launch(QUADMINE_BINARY, {"base.txt", "1", "1", "1", "1"});
  launch.directory = dir.path();
  launch.terminal = true;
  StartedProgram program = start_program(launch);
  const int terminal = program.terminal();
  // Read until both prompts are shown; the program must then be waiting.
  std::string shown;
  char chunk[4096];
  const std::string prompt = "Appuyez sur une touche pour MoveOn";
  // Goes on while the prompt is missing or its first and last occurrences are the same one, that
  // is, until two separate prompts have arrived. The search covers all the text so far, so a
  // prompt cut in two by a read is still found.
  while (shown.rfind(prompt) == std::string::npos || shown.find(prompt) == shown.rfind(prompt)) {
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    ASSERT_GT(got, 0) << shown;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  // The prompt can arrive before the program has changed the terminal's settings and begun to
  // wait. Without this pause, the checks below could look too early.
  usleep(200 * 1000);
  EXPECT_EQ(program.poll().status, -1) << "the program did not wait for a key";
  termios during;
  // The settings belong to the pseudo-terminal itself, so they can be read from the test's end of
  // it. For the same reason the second tcgetattr has to come before close_terminal.
  ASSERT_EQ(tcgetattr(terminal, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "one key, taken at once, without echo";

  ASSERT_EQ(write(terminal, "x", 1), 1);  // one key, no line end
  const Ending end = program.wait();
  EXPECT_EQ(end.status, 0) << end;
  termios after;
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO))
      << "the terminal's settings are restored";
  program.close_terminal();
  EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"),
            "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }");
}

namespace {

// Starts the program on a new pseudo-terminal, in `directory`, through bash
// running `script` (where $QUADMINE names the program).
StartedProgram start_on_terminal(const std::string& directory, const std::string& script) {
  // The program's path travels in a variable and not in the script's text, so a script that writes
  // "$QUADMINE" in quotes keeps a path with spaces as one word.
  ProgramLaunch launch("/bin/bash", {"-c", script});
  launch.directory = directory;
  launch.environment = {std::string("QUADMINE=") + QUADMINE_BINARY};
  launch.terminal = true;
  return start_program(launch);
}

// Reads the terminal until `text` has been shown twice (or once, for
// `times` 1); false when the terminal closes first.
bool read_until(int terminal, const std::string& text, std::string& shown, int times = 2) {
  char chunk[4096];
  auto count = [&] {
    int n = 0;
    for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
    return n;
  };
  while (count() < times) {
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) return false;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// How long a program on a terminal may take to end once it should.
constexpr std::chrono::seconds kPatience(10);

const char kPrompt[] = "Appuyez sur une touche pour MoveOn";

}  // namespace

// An arrow key sends three bytes, ESC [ A. The shell that started the program then reads whatever
// is left, for up to a second, and prints it between brackets. A program that took only the ESC
// would leave "[A", shown as REST=[[A], while one that took the whole key gives REST=[].
TEST(EndToEndTest, AnArrowKeyIsTakenWhole) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  // There is no exec here, unlike in the other scripts: the shell has to outlive the program to
  // read what it left.
  StartedProgram program = start_on_terminal(
      dir.path(), "\"$QUADMINE\" base.txt 1 1 1 1; IFS= read -r -t 1 -n 8 rest; printf 'REST=[%s]' \"$rest\"");
  const int terminal = program.terminal();
  std::string shown;
  ASSERT_TRUE(read_until(terminal, kPrompt, shown)) << shown;
  usleep(200 * 1000);
  ASSERT_EQ(write(terminal, "\x1b[A", 3), 3);
  ASSERT_TRUE(read_until(terminal, "]", shown, 1)) << shown;
  EXPECT_NE(shown.find("REST=[]"), std::string::npos) << "the key's tail was left to the shell: " << shown;
  program.wait_for(kPatience);
  program.close_terminal();
}

TEST(EndToEndTest, InterruptAtThePromptRestoresTheTerminal) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  StartedProgram program = start_on_terminal(dir.path(), "exec \"$QUADMINE\" base.txt 1 1 1 1");
  const int terminal = program.terminal();
  std::string shown;
  ASSERT_TRUE(read_until(terminal, kPrompt, shown)) << shown;
  usleep(200 * 1000);
  // The terminal turns this byte into SIGINT only while its signal keys are enabled, so the
  // program has to leave them on when it turns off line input and echo.
  ASSERT_EQ(write(terminal, "\x03", 1), 1);  // Ctrl-C
  const Ending end = program.wait_for(kPatience);
  // The program has to die of the signal and not exit with a status, so that its parent can tell
  // it was interrupted. The exec in the script makes it the very process waited for, with no shell
  // in between to translate the ending.
  EXPECT_EQ(end.signal, SIGINT) << end;
  termios after;
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  program.close_terminal();
}

TEST(EndToEndTest, NoKeyWaitWithRedirectedOutputOrInTheBackground) {
  TempDir dir;
  dir.write("base.txt", "1 2 3 4\n");
  // No key is ever sent, so a program that waited for one would not end within kPatience. In the
  // second script, set -m puts the background job in a process group of its own, which is not the
  // terminal's foreground group, and the wait and exit hand its status on to the test.
  for (const char* script : {"exec \"$QUADMINE\" base.txt 1 1 1 1 > log.txt",
                             "set -m; \"$QUADMINE\" base.txt 1 1 1 1 & wait $!; exit $?"}) {
    StartedProgram program = start_on_terminal(dir.path(), script);
    const int terminal = program.terminal();
    // Keep the terminal drained so that the program's output never blocks;
    // the terminal is closed only once the drain has stopped reading it.
    std::atomic<bool> ended{false};
    std::thread drain([terminal, &ended] {
      char chunk[4096];
      pollfd ready{terminal, POLLIN, 0};
      while (!ended.load()) {
        // The poll gives up after 50 ms so that the loop sees `ended` even when no more output
        // comes; a plain read could block for good and the join below would hang.
        if (poll(&ready, 1, 50) > 0 && read(terminal, chunk, sizeof chunk) <= 0) return;
      }
    });
    const Ending end = program.wait_for(kPatience);
    ended.store(true);
    drain.join();
    program.close_terminal();
    EXPECT_EQ(end.status, 0) << script << " " << end;
  }
}

// Threads that cannot start (their stacks do not fit under the limit) cost
// speed only: the run ends as with one thread, byte for byte.
TEST(EndToEndTest, ThreadsThatCannotStartLeaveTheResultAsItIs) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  TempDir dir;
  dir.write("base.txt", read_file(QUADMINE_EXAMPLE_BASE));
  const ProgramRun one = run_program(QUADMINE_BINARY, dir, "--threads 1 base.txt 1 1 1 1");
  ASSERT_EQ(one.status, 0) << one.out;
  // With sh -c, the word after the script becomes $0 and the rest "$@", so the shell lowers its
  // limit and then turns into the miner with its options. The single quotes keep an outer shell
  // from expanding those names first. The limit is in KiB, about 586 MiB of address space; 200
  // stacks at the common 8 MiB each would need 1600 MiB.
  const ProgramRun many = run_program("/bin/sh", dir, "-c 'ulimit -v 600000; exec \"$0\" \"$@\"' " +
                                                          quoted(QUADMINE_BINARY) + " --threads 200 base.txt 1 1 1 1");
  EXPECT_EQ(many.status, 0) << many.out;
  EXPECT_EQ(masked(many.out), masked(one.out));
  EXPECT_EQ(many.result, one.result);
}

// The exact mode shows how far its search is on a terminal's standard
// error, as the default run does: a long run is never silent there.
TEST(EndToEndTest, ExactModeShowsItsProgressOnATerminal) {
  TempDir dir;
  // A dense random relation: at 1 1 1 1 its concepts take minutes, and the
  // run is stopped as soon as the progress line has shown.
  std::string base;
  // A fixed seed gives the same relation on each run, so the test does not vary by chance.
  uint32_t state = 12345;
  for (int u = 0; u < 40; ++u)
    for (int t = 0; t < 30; ++t)
      for (int r = 0; r < 30; ++r)
        for (int d = 0; d < 6; ++d) {
          // Unsigned arithmetic wraps modulo 2^32, which is well defined and is what this kind of
          // generator relies on. The test below uses the upper 16 bits because the low ones repeat
          // after short cycles. Remainders 0, 1 and 2 of 10 keep about 30% of the 40 x 30 x 30 x 6
          // = 216000 possible tuples, some 65000 lines.
          state = state * 1103515245u + 12345u;
          if ((state >> 16) % 10 < 3) {
            base += std::to_string(u) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                    std::to_string(d) + "\n";
          }
        }
  dir.write("dense.txt", base);
  // Standard output is thrown away, so a progress line seen on the terminal came through standard
  // error. The timeout also bounds the read: if no progress shows, it ends the miner after 120
  // seconds, the terminal closes and read_until returns false.
  StartedProgram program = start_on_terminal(
      dir.path(), "exec timeout 120 \"$QUADMINE\" --closed --threads 1 dense.txt 1 1 1 1 > /dev/null");
  std::string shown;
  // The outcome is kept and checked last, so that the miner is stopped and waited for even when no
  // progress was shown. The signal goes to timeout, which took the shell's place through exec and
  // passes it on to the miner.
  const bool progress = read_until(program.terminal(), "Mining the closed concepts", shown, 1);
  program.kill(SIGINT);
  program.wait_for(kPatience);
  program.close_terminal();
  EXPECT_TRUE(progress) << shown;
}
