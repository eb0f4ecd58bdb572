// The exact mode and the options the historical command line lacks, as a
// user meets them: English words only, the result alone on standard output
// with -o -, and options anywhere.

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

// Words of the historical messages, each of which once leaked into the
// exact mode's output, errors or usage text.
const char* const kFrenchWords[] = {
    "Chargement", "Extraction", "Nombre",   "partie",      "sur",      "Pour Compiler", "seuil",
    "doit",       "fermes",     "Temps",    "secondes",    "Taille",   "attend",        "attendus",
    "inexistante", "Ligne",     "formee",   "Memoire",     "impossible", "Fichier",     "inconnue",
    "applique",   "ecoulees",   "maximale", "parametres",  "Lecture",  "resultat",
};

// The French words of `text`, each as a whole word.
std::vector<std::string> french_words(const std::string& text) {
  std::vector<std::string> found;
  for (const char* word : kFrenchWords) {
    if (std::regex_search(text, std::regex(std::string("\\b") + word + "\\b"))) found.push_back(word);
  }
  return found;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  return text;
}

// Two users, two tags, two resources, two values: one box, plus a line
// that makes smaller concepts.
std::string box_base() {
  return box_lines() + "3 11 101 1001\n";
}

const char kBox[] = "\nU = {1, 2, },  T = {11, 12, },  R = {101, 102, },  D = {1001, 1002, }";

ProgramRun run(const TempDir& dir, const std::string& args) {
  return run_command(dir.path(), "exec " + shell_quoted(QUADMINE_BINARY) + " " + args + " < /dev/null");
}

TEST(ExactModeEnglishTest, NoFrenchWordInAnyMessageOfTheExactMode) {
  TempDir dir;
  dir.write("base.txt", box_base());
  dir.write("bad.txt", "1 2 3 4\n1 2 3 four\n");
  ASSERT_EQ(mkdir((dir.path() + "/directory").c_str(), 0755), 0);
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"--closed base.txt 2 2 2 2", 0},
      {"--closed --noise 1 1 1 1 base.txt 2 2 2 2", 0},
      {"--closed --shard 2/3 base.txt 1 1 1 1", 0},
      {"--closed --top 1 base.txt 1 1 1 1", 0},
      {"--closed --max-concepts 1 base.txt 1 1 1 1", 3},
      {"--closed --summary 1 base.txt 1 1 1 1", 0},
      {"--closed base.txt 3 3 3 3", 0},
      {"--explore base.txt", 0},
      {"--help", 0},
      {"--closed base.txt 0 1 1 1", 1},
      {"--closed base.txt 1 1 1", 1},
      {"--closed missing.txt 1 1 1 1", 1},
      {"--closed bad.txt 1 1 1 1", 1},
      {"--closed -o directory base.txt 1 1 1 1", 1},
      {"--closed -o base.txt base.txt 1 1 1 1", 1},
      {"--closed --bogus base.txt 1 1 1 1", 1},
      {"--closed --shard 4/3 base.txt 1 1 1 1", 1},
      {"--closed --max-sizes 1 0 0 0 base.txt 2 1 1 1", 1},
      {"--closed --threads 0 base.txt 1 1 1 1", 1},
      {"--top 1 base.txt 1 1 1 1", 1},
      {"--noise 1 1 1 base.txt 1 1 1 1", 1},
      {"--explore base.txt 1 1 1 1", 1},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out << r.err;
    EXPECT_EQ(joined(french_words(r.out + r.err)), "") << c.args << "\n" << r.out << r.err;
    if (c.status == 1) {
      EXPECT_NE(r.out.find("\nERROR: "), std::string::npos) << c.args << "\n" << r.out;
      EXPECT_EQ(r.out.find("Pour Compiler"), std::string::npos) << c.args;
    }
  }
  // The table finds them where they belong: the historical run and its
  // usage text stay French.
  EXPECT_NE(joined(french_words(run(dir, "base.txt 2 2 2 2").out)), "");
  EXPECT_NE(joined(french_words(run(dir, "base.txt 2 2 2").out)), "");
}

TEST(ExactModeEnglishTest, OptionsMayFollowTheBaseInTheExactModeOnly) {
  TempDir dir;
  dir.write("base.txt", box_base());
  const char* const exact[] = {
      "--closed base.txt 2 2 2 2",
      "base.txt 2 2 2 2 --closed",
      "base.txt --closed 2 2 --threads 2 2 2",
      "--threads 1 base.txt 2 2 2 2 --closed -o quadri_concepts.txt",
      "--closed -- base.txt 2 2 2 2",
  };
  for (const char* args : exact) {
    std::remove((dir.path() + "/quadri_concepts.txt").c_str());
    const ProgramRun r = run(dir, args);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
    EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), base_mark_of(box_base()) + kBox) << args;
  }
  // After "--" nothing is an option: "--closed" there is a sixth argument.
  const ProgramRun ended = run(dir, "--closed base.txt 2 2 2 2 -- --top");
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.out.find("not 6 arguments"), std::string::npos) << ended.out;
  // The default run keeps its grammar: after the base every argument counts.
  const ProgramRun late = run(dir, "base.txt 2 2 2 2 --threads 2");
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(late.out.rfind("\n ERROR : Le nombre de parametres", 0), 0u) << late.out;
}

TEST(ExactModeEnglishTest, DashOutputWritesTheResultAloneOnStandardOutput) {
  TempDir dir;
  dir.write("base.txt", box_base());
  for (const char* args : {"--closed -o - base.txt 2 2 2 2", "--closed base.txt 2 2 2 2 --output -"}) {
    const ProgramRun r = run(dir, args);
    EXPECT_EQ(r.status, 0) << args << r.err;
    EXPECT_EQ(r.out, base_mark_of(box_base()) + kBox) << args;
    EXPECT_NE(r.err.find("Closed concepts found: 1\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path() + "/quadri_concepts.txt"), "<absent>") << args;
    EXPECT_EQ(read_file(dir.path() + "/-"), "<absent>") << args;
  }
  // A partial result keeps its mark on standard output.
  const ProgramRun partial = run(dir, "--closed -o - --max-concepts 1 base.txt 1 1 1 1");
  EXPECT_EQ(partial.status, 3) << partial.err;
  EXPECT_NE(partial.out.find("\n# partial result: stopped by --max-concepts 1"), std::string::npos) << partial.out;
  // An error goes to standard error too, never into the result.
  dir.write("bad.txt", "1 2 3 4\n1 2 3 four\n");
  const ProgramRun bad = run(dir, "--closed -o - bad.txt 1 1 1 1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("ERROR: line 2 of the base is malformed"), std::string::npos) << bad.err;
  for (const char* args : {"--closed -o - base.txt 0 1 1 1", "--closed base.txt 1 1 1 1 -o - --top 0"}) {
    const ProgramRun refused = run(dir, args);
    EXPECT_EQ(refused.status, 1) << args;
    EXPECT_EQ(refused.out, "") << args;
    EXPECT_EQ(refused.err.rfind("\nERROR: ", 0), 0u) << args << refused.err;
    EXPECT_NE(refused.err.find("quadmine --help"), std::string::npos) << args << refused.err;
  }
}

TEST(ExactModeEnglishTest, APipeFromTheMinerToTheLabeller) {
  TempDir dir;
  dir.write("raw.tsv", "a\tx\tr1\tv1\na\tx\tr1\tv2\nb\tx\tr1\tv1\nb\tx\tr1\tv2\nc\ty\tr2\tv1\n");
  ASSERT_EQ(run_command(dir.path(), shell_quoted(QUADMINE_PREPARE_BINARY) + " -o set raw.tsv 2>&1").status, 0);
  const ProgramRun r = run_command(dir.path(), "set -o pipefail; " + shell_quoted(QUADMINE_BINARY) +
                                                   " --closed -o - set/base.txt 2 1 1 2 | " +
                                                   shell_quoted(QUADMINE_LABEL_BINARY) + " --dicts set -");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Concept 1: 2 users x 1 tags x 1 resources x 2 values"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a | b"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v1 | v2"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Concept 2"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Closed concepts found: 1\n"), std::string::npos) << r.err;
}

}  // namespace
