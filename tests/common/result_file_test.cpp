/*
 * Checks how concepts become text and how that text reaches its destination. A ResultFile makes a
 * temporary file beside the destination when constructed, takes records or raw text, and puts them
 * under the final name on commit; destroyed without a commit, it leaves the previous file as it
 * was. write_result_file handles a whole list in one call, and the tests then look at content,
 * links, devices and errors.
 */
#include "common/result_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "common/text.h"
#include "pipeline/result_output.h"
#include "test_support.h"

namespace {

int temporaries_in(const std::string& directory) {
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(directory)) {
    // With position 0, rfind can match at the start alone, so this is a prefix test whose bool
    // adds 0 or 1.
    entries += e.path().filename().string().rfind(".quadri_concepts.", 0) == 0;
  }
  return entries;
}

}  // namespace

TEST(ResultFileTest, RecordsKeepTheOrderGiven) {
  std::string out;
  // R is given as 17, 3 and must come out that way: append_record does not sort, so order is up to
  // its caller.
  const std::vector<int32_t> u{4, 9}, t{2}, r{17, 3}, d{INT32_MIN};
  append_record(out, u, t, r, d);
  append_record(out, {}, t, r, d);
  EXPECT_EQ(out,
            "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {-2147483648, }"
            "\nU = {},  T = {2, },  R = {17, 3, },  D = {-2147483648, }");
}

TEST(ResultFileTest, TemporaryFileExistsFromTheStartAndGoesWhenAbandoned) {
  TempDir dir;
  const std::string path = dir.write("quadri_concepts.txt", "previous");
  {
    ResultFile result(path);
    EXPECT_EQ(temporaries_in(dir.path()), 1) << "the destination is tried before any mining";
    const std::vector<int32_t> one{1};
    result.add(one, one, one, one);
  }
  // No commit was made, so leaving the scope must remove the temporary file and drop the added
  // record.
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(path), "previous");
}

TEST(ResultFileTest, WritesWholeFileAndReplacesTheOldOne) {
  TempDir dir;
  const std::string path = dir.write("quadri_concepts.txt", "old content");
  write_result_file(path, {make_concept({5}, {6}, {7}, {8}), make_concept({1, 2}, {3}, {4}, {5})});
  EXPECT_EQ(read_file(path),
            "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }"
            "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }");
  // An empty list still replaces the file: the two records written before must be gone.
  write_result_file(path, {});
  EXPECT_EQ(read_file(path), "");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "the result is not left private to its owner";
}

TEST(ResultFileTest, LinksAreFollowedAndDevicesWrittenInPlace) {
  TempDir dir;
  const std::string kept = dir.write("kept.txt", "old");
  const std::string link = dir.path() + "/quadri_concepts.txt";
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  write_result_file(link, {make_concept({1}, {2}, {3}, {4})});
  struct stat info;
  // lstat looks at the link itself; stat would follow it to kept.txt and could not show that the
  // link survived.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
  EXPECT_EQ(read_file(kept), "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }");

  if (access("/dev/full", W_OK) == 0) {
    const std::string full = dir.path() + "/full";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    // Writes to /dev/full fail with ENOSPC. A record this short can sit in a buffer until it is
    // flushed, and a failure that late must still be thrown.
    EXPECT_THROW(write_result_file(full, {make_concept({1}, {2}, {3}, {4})}), UserError);
  }
  write_result_file("/dev/null", {make_concept({1}, {2}, {3}, {4})});
  EXPECT_EQ(temporaries_in(dir.path()), 0) << "no temporary file is left";
}

TEST(ResultFileTest, UnwritableDirectoryIsAnErrorAndLeavesNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  // Mode 0555 takes away the right to create entries, even from the owner, so no temporary file
  // can be made there.
  chmod(dir.path().c_str(), 0555);
  const std::string path = dir.path() + "/quadri_concepts.txt";
  EXPECT_THROW(write_result_file(path, {make_concept({1}, {1}, {1}, {1})}), UserError);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(ResultFileTest, MissingDirectoryIsAnError) {
  try {
    write_result_file("/nonexistent-dir-of-quadmine/quadri_concepts.txt", {});
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("\nERROR : ", 0), 0u);
  }
}


namespace {

// Handed to ResultFile as its way to build an error: it receives the path and the system's reason,
// and returns the exception to be thrown.
UserError report_failure(const std::string& path, const std::string& reason) {
  return UserError("cannot write " + path + ": " + reason);
}

}  // namespace

TEST(ResultFileTest, OtherFilesWrittenAlikeWithTheirOwnMessage) {
  TempDir dir;
  const std::string path = dir.write("report.html", "old page");
  {
    ResultFile file(path, report_failure);
    file.write("<p>new</p>");
    EXPECT_EQ(read_file(path), "old page") << "replaced only once complete";
    file.commit();
  }
  EXPECT_EQ(read_file(path), "<p>new</p>");
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  try {
    // The constructor itself must throw, since nothing is written or committed here; the reason is
    // the system's text for ENOENT.
    ResultFile file("/nonexistent-dir-of-quadmine/report.html", report_failure);
    FAIL() << "no error";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot write /nonexistent-dir-of-quadmine/report.html: No such file or directory");
  }
}
