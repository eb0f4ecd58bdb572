// A result is tied to the prepared set it was mined from, end to end with
// the built programs: quadmine-prepare records its base's fingerprint in
// prepare.json, the exact mode names the base it read in its result, and
// quadmine-label refuses the dictionaries of another set unless forced.

#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

ProgramRun run_in(const TempDir& directory, const std::string& program, const std::string& args) {
  return run_command(directory.path(), shell_quoted(program) + " " + args + " < /dev/null");
}

// The same commits, prepared by year and by month: a yearly result read
// with the monthly dictionaries would print months for years.
class ResultSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string raw;
    for (const char* who : {"ann", "bob"}) {
      for (const char* word : {"fix", "doc"}) {
        for (const char* when : {"2010-04-02", "2011-07-09"}) {
          raw += std::string(who) + "\t" + word + "\tsrc/a.c\t" + when + "\n";
        }
      }
    }
    dir_.write("raw.tsv", raw);
    for (const char* grain : {"year", "month"}) {
      const ProgramRun prepared = run_in(dir_, QUADMINE_PREPARE_BINARY, std::string("--time ") + grain + " -o " + grain + " raw.tsv");
      ASSERT_EQ(prepared.status, 0) << prepared.out << prepared.err;
    }
    const ProgramRun mined = run_in(dir_, QUADMINE_BINARY, "--closed -o yearly.txt year/base.txt 2 2 1 2");
    ASSERT_EQ(mined.status, 0) << mined.out << mined.err;
  }

  ProgramRun label(const std::string& args) { return run_in(dir_, QUADMINE_LABEL_BINARY, args); }

  TempDir dir_;
};

TEST_F(ResultSetTest, TheDictionariesOfAnotherSetAreRefusedUnlessForced) {
  const ProgramRun right = label("--dicts year yearly.txt");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_NE(right.out.find("2010"), std::string::npos) << right.out;

  const ProgramRun wrong = label("--dicts month yearly.txt");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "") << "nothing listed before the refusal";
  const std::string yearly = read_file(dir_ / "yearly.txt");
  const std::string result_base = yearly.substr(yearly.find("# base: ") + 8, 32);
  const std::string monthly = read_file(dir_ / "month/prepare.json");
  const std::string set_base = monthly.substr(monthly.find("\"base\": \"") + 9, 32);
  EXPECT_EQ(wrong.err, "quadmine-label: yearly.txt was mined from another base than the prepared set month (its base " +
                           result_base + ", the set's " + set_base +
                           " in month/prepare.json): its labels would be wrong; label it with the dictionaries of "
                           "the set that its base came from, or give --any-set to label it anyway\n");
  EXPECT_NE(read_file(dir_ / "year/prepare.json").find("\"base\": \"" + result_base + "\""), std::string::npos)
      << "the base mark is the fingerprint that prepare.json records";

  const ProgramRun forced = label("--any-set --dicts month yearly.txt");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("2010-04"), std::string::npos) << "forced, the wrong labels print: " << forced.out;
  const ProgramRun sorted = label("--sort area --dicts month yearly.txt");
  EXPECT_EQ(sorted.status, 1) << "the check does not depend on the order";
}

// Results without a mark (written before marks, or by the default run)
// label as before, with any set.
TEST_F(ResultSetTest, ResultsWithoutAFingerprintLabelAsBefore) {
  const std::string yearly = read_file(dir_ / "yearly.txt");
  const std::size_t mark = yearly.find("\n# base: ");
  ASSERT_NE(mark, std::string::npos);
  dir_.write("old.txt", yearly.substr(0, mark) + yearly.substr(yearly.find('\n', mark + 1)));
  for (const char* set : {"year", "month"}) {
    const ProgramRun old = label(std::string("--dicts ") + set + " old.txt");
    EXPECT_EQ(old.status, 0) << set << old.err;
  }
  const ProgramRun historical = run_in(dir_, QUADMINE_BINARY, "-o historical.txt year/base.txt 2 2 1 2");
  ASSERT_EQ(historical.status, 0) << historical.out;
  EXPECT_EQ(read_file(dir_ / "historical.txt").find("# base: "), std::string::npos) << "the default run writes none";
  EXPECT_EQ(label("--dicts month historical.txt").status, 0);
}

// A base read from a pipe (/dev/stdin) is fingerprinted as it is read: the
// result names the same base as one mined from the file.
TEST_F(ResultSetTest, ABaseFromAPipeIsFingerprintedAsRead) {
  const ProgramRun piped = run_command(dir_.path(), "cat year/base.txt | " + shell_quoted(QUADMINE_BINARY) +
                                                         " --closed -o - /dev/stdin 2 2 1 2 2>/dev/null");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, read_file(dir_ / "yearly.txt"));
  const ProgramRun labelled = run_command(
      dir_.path(), "cat year/base.txt | " + shell_quoted(QUADMINE_BINARY) + " --closed -o - /dev/stdin 2 2 1 2 2>/dev/null | " +
                       shell_quoted(QUADMINE_LABEL_BINARY) + " --dicts month -");
  EXPECT_EQ(labelled.status, 1);
  EXPECT_NE(labelled.err.find("standard input was mined from another base"), std::string::npos) << labelled.err;
}

// The parts of a sharded run put together hold one mark each and label as
// one result; parts of two bases put together are refused.
TEST_F(ResultSetTest, PartsOfOneBaseLabelTogether) {
  std::string parts;
  for (int k = 1; k <= 2; ++k) {
    const std::string name = "part" + std::to_string(k) + ".txt";
    ASSERT_EQ(run_in(dir_, QUADMINE_BINARY, "--closed --shard " + std::to_string(k) + "/2 -o " + name +
                                                " year/base.txt 1 1 1 1").status, 0);
    parts += read_file(dir_ / name);
  }
  dir_.write("parts.txt", parts);
  EXPECT_EQ(label("--dicts year parts.txt").status, 0);
  ASSERT_EQ(run_in(dir_, QUADMINE_BINARY, "--closed -o monthly.txt month/base.txt 1 1 1 1").status, 0);
  dir_.write("mixed.txt", read_file(dir_ / "yearly.txt") + read_file(dir_ / "monthly.txt"));
  const ProgramRun mixed = label("--any-set --dicts year mixed.txt");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("results of two bases put together"), std::string::npos) << mixed.err;
}

}  // namespace
