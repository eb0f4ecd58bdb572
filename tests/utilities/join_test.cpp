/*
 * Runs miaou() on small base and reference files and checks both the output file and the printed
 * line. Each reference line is matched on its first three numbers against the base, and the first
 * matching base line is written, in reference order. miaou() takes no arguments, so the fixture
 * makes a temporary directory the working directory and the tests place the input files there. The
 * failure tests expect a message that names the file concerned, and no count.
 */
#include "utilities/join.h"

#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Runs the join inside a fresh directory and puts the working directory back.
class JoinTest : public testing::Test {
 protected:
  // The working directory belongs to the whole process, so it is saved before the switch;
  // otherwise later tests would run in this test's directory.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  std::string output() const { return read_file(dir_.path() + "/" + kJoinOutputFile); }

  TempDir dir_;
  std::filesystem::path saved_;
};

struct JoinCase {
  const char* name;
  std::string base;
  std::string reference;
  // Each record is preceded by a line end and none follows the last, so two records read "\n1 2 3
  // 8\n1 2 3 8" and no match leaves the file empty.
  std::string records;  // expected content of the output file
  int count;
};

// Must stay above kJoinCases, which copies it during initialisation; objects in one file are
// initialised in the order they are defined.
const std::string kLong(150, ' ');

// The fourth number written comes from the base. In SeveralPartnersTakeTheFirst, base lines ending
// in 8 and 9 both match "1 2 3", and only the one ending in 8 is written.
const JoinCase kJoinCases[] = {
    {"NoPartnerIsDropped", "1 2 3 9\n", "1 2 4 0\n7 7 7 7\n", "", 0},
    {"SeveralPartnersTakeTheFirst", "5 5 5 5\n1 2 3 8\n1 2 3 9\n", "1 2 3 0\n", "\n1 2 3 8", 1},
    {"IdenticalReferenceLinesMatchIndependently", "1 2 3 8\n", "1 2 3 0\n1 2 3 0\n",
     "\n1 2 3 8\n1 2 3 8", 2},
    {"ReferenceFourthIgnoredBaseFourthWritten", "1 2 3 40\n", "1 2 3 -7 extra words\n",
     "\n1 2 3 40", 1},
    {"RecordsFollowReferenceOrder", "4 5 6 1\n1 2 3 2\n", "1 2 3 0\n9 9 9 9\n4 5 6 0\n",
     "\n1 2 3 2\n4 5 6 1", 2},
    {"EmptyReference", "1 2 3 4\n", "", "", 0},
    {"EmptyBase", "", "1 2 3 4\n", "", 0},
    {"LastLinesWithoutLineEnd", "1 2 3 8", "1 2 3 0", "\n1 2 3 8", 1},
    // Read whole, the long line is one reference line, not several pieces.
    {"LongLineReadWhole", "1 2 3 8\n", "1 2 3 0" + kLong + "1 2 3 0\n", "\n1 2 3 8", 1},
    // A blank first base line has supplied no number and must not pass for
    // "0 0 0 0".
    {"BlankFirstLineIsNoZeros", "\n0 0 0 5\n", "0 0 0 1\n", "\n0 0 0 5", 1},
    // "1 2" keeps the third number, 7, of the line before it.
    {"ShortLineKeepsPreviousNumbers", "1 2 7 6\n", "5 6 7 0\n1 2\n", "\n1 2 7 6", 1},
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because JoinTest already derives from testing::Test; TestWithParam would
// bring in a second copy of that base.
class JoinCaseTest : public JoinTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoinCaseTest, WritesFirstPartnersAndCount) {
  const JoinCase& c = GetParam();
  dir_.write(kJoinBaseFile, c.base);
  dir_.write(kJoinReferenceFile, c.reference);
  // Content left from before must be replaced, not appended to, even when no record is written.
  dir_.write(kJoinOutputFile, "old content");
  const std::string printed = capture_stdout([] { miaou(); });
  EXPECT_EQ(output(), c.records);
  EXPECT_EQ(printed, "\nmiaou=" + std::to_string(c.count));
  EXPECT_EQ(read_file(dir_.path() + "/" + kJoinBaseFile), c.base);
  EXPECT_EQ(read_file(dir_.path() + "/" + kJoinReferenceFile), c.reference);
}

INSTANTIATE_TEST_SUITE_P(Join, JoinCaseTest, testing::ValuesIn(kJoinCases),
                         CaseName());

TEST_F(JoinTest, MissingInputIsNamedAndNothingIsWritten) {
  for (const char* missing : {kJoinBaseFile, kJoinReferenceFile}) {
    SCOPED_TRACE(missing);
    // Both inputs are written afresh in each round, since the round before removed one of them.
    dir_.write(kJoinBaseFile, "1 2 3 4\n");
    dir_.write(kJoinReferenceFile, "1 2 3 4\n");
    dir_.write(kJoinOutputFile, "kept");
    std::filesystem::remove(dir_.path() + "/" + missing);
    const std::string printed = capture_stdout([] { miaou(); });
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the error text.
    EXPECT_EQ(printed.rfind("\nERROR : ", 0), 0u) << printed;
    EXPECT_NE(printed.find(missing), std::string::npos) << printed;
    EXPECT_EQ(printed.find("miaou="), std::string::npos) << printed;
    // The old output survives only if a missing input is noticed before the output file is opened
    // for writing.
    EXPECT_EQ(output(), "kept");
  }
}

TEST_F(JoinTest, UncreatableOutputIsNamed) {
  dir_.write(kJoinBaseFile, "1 2 3 4\n");
  dir_.write(kJoinReferenceFile, "1 2 3 4\n");
  // A directory under the output's name makes creating the file fail, even for a user whom
  // permission bits would not stop.
  std::filesystem::create_directory(dir_.path() + "/" + kJoinOutputFile);
  const std::string printed = capture_stdout([] { miaou(); });
  EXPECT_EQ(printed.rfind("\nERROR : ", 0), 0u) << printed;
  EXPECT_NE(printed.find(kJoinOutputFile), std::string::npos) << printed;
  EXPECT_EQ(printed.find("miaou="), std::string::npos) << printed;
}

TEST_F(JoinTest, FullDeviceReportsWriteFailureInsteadOfCount) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  dir_.write(kJoinBaseFile, "1 2 3 4\n");
  dir_.write(kJoinReferenceFile, "1 2 3 4\n");
  // Writes to /dev/full fail for lack of space although opening it succeeds. With buffered output
  // the failure may show only at a flush or at the close, so the count must not be printed before
  // that.
  std::filesystem::create_symlink("/dev/full", dir_.path() + "/" + kJoinOutputFile);
  const std::string printed = capture_stdout([] { miaou(); });
  EXPECT_EQ(printed.rfind("\nERROR : ", 0), 0u) << printed;
  EXPECT_NE(printed.find(kJoinOutputFile), std::string::npos) << printed;
  EXPECT_EQ(printed.find("miaou="), std::string::npos) << printed;
}

}  // namespace
