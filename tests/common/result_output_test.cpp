/*
 * Checks the printed form of records, the writing of the result file, and the closing summary on
 * the console. File tests give write_result_file a path in a temporary directory and then inspect
 * what stands there. Console tests capture stdout, whose accented letters depend on a process-wide
 * setting, so set_console_utf8 must be called before the text is printed.
 */
#include "common/result_output.h"

#include <sys/stat.h>

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "common/text.h"

TEST(ResultOutputTest, RecordFormat) {
  EXPECT_EQ(format_record(make_concept({4, 9}, {2}, {17, 3}, {1})),
            "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }");
  // Negative ids and both int32_t limits must be printed in full, with the same ", " after the
  // last id.
  EXPECT_EQ(format_record(make_concept({-3}, {INT32_MIN}, {INT32_MAX}, {0})),
            "\nU = {-3, },  T = {-2147483648, },  R = {2147483647, },  D = {0, }");
}

TEST(ResultOutputTest, WritesWholeFileAndReplacesTheOldOne) {
  TempDir dir;
  const std::string path = dir.write("quadri_concepts.txt", "old content");
  write_result_file(path, {make_concept({5}, {6}, {7}, {8}), make_concept({1, 2}, {3}, {4}, {5})});
  EXPECT_EQ(read_file(path),
            "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }"
            "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }");
  write_result_file(path, {});
  EXPECT_EQ(read_file(path), "");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The group read bit is wanted on the final file, so a temporary file created for its owner
  // alone would need its mode widened before taking the name.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "the result is not left private to its owner";
}

TEST(ResultOutputTest, LinksAreFollowedAndDevicesWrittenInPlace) {
  TempDir dir;
  const std::string kept = dir.write("kept.txt", "old");
  const std::string link = dir.path() + "/quadri_concepts.txt";
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  write_result_file(link, {make_concept({1}, {2}, {3}, {4})});
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
  EXPECT_EQ(read_file(kept), "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }");

  // Not every system offers /dev/full, so this part runs only where it can be opened for writing.
  if (access("/dev/full", W_OK) == 0) {
    const std::string full = dir.path() + "/full";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    EXPECT_THROW(write_result_file(full, {make_concept({1}, {2}, {3}, {4})}), UserError);
  }
  // A device has to be written through its own name: renaming a temporary file over it would put a
  // plain file in its place.
  write_result_file("/dev/null", {make_concept({1}, {2}, {3}, {4})});
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    entries += e.path().filename().string().rfind(".quadri_concepts.", 0) == 0;
  }
  EXPECT_EQ(entries, 0) << "no temporary file is left";
}

TEST(ResultOutputTest, UnwritableDirectoryIsAnErrorAndLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  chmod(dir.path().c_str(), 0555);
  const std::string path = dir.path() + "/quadri_concepts.txt";
  EXPECT_THROW(write_result_file(path, {make_concept({1}, {1}, {1}, {1})}), UserError);
  // A failed write must not leave an empty or partial result behind under the final name.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(ResultOutputTest, MissingDirectoryIsAnError) {
  try {
    write_result_file("/nonexistent-dir-of-quadmine/quadri_concepts.txt", {});
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("\nERROR : ", 0), 0u);
  }
}

TEST(ResultOutputTest, SummaryInBothCharacterSets) {
  set_console_utf8(true);
  const std::string utf8 = capture_stdout([] { print_summary(2.0f, 3); });
  // The mode is switched between the two captures, and stays off for the tests that run later in
  // the process.
  set_console_utf8(false);
  // Times are printed with six significant digits, so 123.4567 becomes 123.457.
  const std::string latin1 = capture_stdout([] { print_summary(123.4567f, 0); });
  EXPECT_EQ(utf8,
            "\n\n\nTime : 2 secondes"
            "\n\n**********Nombre de tri-concepts fr\xC3\xA9quents extraits =  3 \n"
            "-----------------------------------\n"
            "\n\n**********Nombre de tri-concepts FAUX =  0 \n-----------------------------------\n"
            "\n\n**********Nombre de tri-sets fr\xC3\xA9quents =  0 \n"
            "-----------------------------------\n"
            "\n\t\tAppuyez sur une touche pour MoveOn\n\t\tAppuyez sur une touche pour MoveOn");
  EXPECT_NE(latin1.find("Time : 123.457 secondes"), std::string::npos) << latin1;
  // In Latin-1 the accented letter is the single byte E9, where UTF-8 has the pair C3 A9.
  EXPECT_NE(latin1.find("tri-concepts fr\xE9quents extraits =  0 \n"), std::string::npos);
}

TEST(TextTest, SecondsAndLatin1) {
  struct Case {
    float seconds;
    const char* printed;
  } cases[] = {{0.016f, "0.016"}, {2.0f, "2"}, {123.4567f, "123.457"}, {0.0f, "0"}, {1234567.0f, "1.23457e+06"}};
  // Six significant digits also drop trailing zeros, giving 2 for 2.0, and turn 1234567 into
  // 1.23457e+06.
  for (const Case& c : cases) {
    EXPECT_EQ(capture_stdout([&] { print_seconds(c.seconds); }), c.printed);
  }
  // The literals are split before "criture" because c is a hex digit and would be taken into the
  // \x escape. The euro sign has no Latin-1 code, so its three bytes become one question mark.
  EXPECT_EQ(utf8_to_latin1("l'\xC3\xA9" "criture \xC3\xA0 \xC3\xAA \xE2\x82\xAC"), "l'\xE9" "criture \xE0 \xEA ?");
}
