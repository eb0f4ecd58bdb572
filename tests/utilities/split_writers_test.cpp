/*
 * Tests the writers that turn the concept lists of the global store into text. ecrire_1erfichier
 * writes ens_tc to a stream it is given, while ecrire_dans_fichiers_separes filters ens_tc2 by the
 * thresholds and writes users, tags and urls to three files in the working directory. The fixture
 * therefore resets the store and switches to a temporary directory around each test.
 */
#include "utilities/split_writers.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/store.h"
#include "test_support.h"

namespace {

class SplitWritersTest : public testing::Test {
 protected:
  void SetUp() override {
    reset_store();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    reset_store();
  }
  std::string file(const char* name) const { return read_file(dir_.path() + "/" + name); }

  TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(SplitWritersTest, FirstFileUsesThreeSeparatorsAndNoFilter) {
  ens_tc.push_back(make_concept({1, 2}, {3}, {4}, {5}));
  ens_tc.push_back(make_concept({}, {}, {}, {}));
  // An unnamed temporary file, which is removed when it is closed.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ecrire_1erfichier(out);
  // Needed between writing and reading the same stream; it also moves back to the start.
  std::rewind(out);
  std::string written;
  for (int c; (c = std::fgetc(out)) != EOF;) written.push_back(static_cast<char>(c));
  std::fclose(out);
  // Users are written as "1-", tags as "3, " and the last two sets as " 4 ". The empty concept
  // still gets its line.
  EXPECT_EQ(written,
            " U = 1-2- T = 3,  R =  4  D =  5 \n"
            " U =  T =  R =  D = \n");
}

TEST_F(SplitWritersTest, WritesConceptsReachingUTRThresholds) {
  minsupp_u = 2;
  minsupp_t = 1;
  minsupp_r = 2;
  minsupp_d = 3;
  // Sizes equal to the minimum are enough. The last concept is written although its D is empty, so
  // minsupp_d plays no part.
  ens_tc2 = {
      make_concept({1, 2}, {7}, {10, 11}, {2000}),     // D below minsupp_d: written
      make_concept({3}, {8, 9}, {12, 13}, {1, 2, 3}),  // U too small
      make_concept({4, 5}, {}, {14, 15}, {1, 2, 3}),   // T too small
      make_concept({6, 7}, {9}, {16}, {1, 2, 3}),      // R too small
      make_concept({8, 9, 10}, {1, 2}, {17, 18}, {}),
  };
  dir_.write(kTagsSplitFile, "stale content");
  ecrire_dans_fichiers_separes();
  // Line n of each file comes from the same concept, so a rejected concept must be left out of all
  // three.
  EXPECT_EQ(file(kUsersSplitFile), "\n1, 2, \n8, 9, 10, ");
  EXPECT_EQ(file(kTagsSplitFile), "\n7, \n1, 2, ");
  EXPECT_EQ(file(kUrlsSplitFile), "\n10, 11, \n17, 18, ");
}

TEST_F(SplitWritersTest, EmptyListGivesThreeEmptyFiles) {
  dir_.write(kUsersSplitFile, "stale content");
  ecrire_dans_fichiers_separes();
  for (const char* name : {kUsersSplitFile, kTagsSplitFile, kUrlsSplitFile}) {
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/" + name)) << name;
    EXPECT_EQ(file(name), "") << name;
  }
}

TEST_F(SplitWritersTest, UncreatableFileIsNamedOthersStillWritten) {
  minsupp_u = minsupp_t = minsupp_r = 1;
  ens_tc2 = {make_concept({1}, {2}, {3}, {4})};
  // A directory in place of the tags file makes only that one impossible to create.
  std::filesystem::create_directory(dir_.path() + "/" + kTagsSplitFile);
  const std::string printed = capture_stdout([] { ecrire_dans_fichiers_separes(); });
  EXPECT_EQ(printed.rfind("\nERROR : ", 0), 0u) << printed;
  EXPECT_NE(printed.find(kTagsSplitFile), std::string::npos) << printed;
  EXPECT_EQ(printed.find(kUsersSplitFile), std::string::npos) << printed;
  EXPECT_EQ(file(kUsersSplitFile), "\n1, ");
  EXPECT_EQ(file(kUrlsSplitFile), "\n3, ");
}

}  // namespace
