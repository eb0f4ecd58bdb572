/*
 * Exercises OutputDirectory, which gathers a set of files and puts it in place as a whole. The
 * calls go in order: check() with the target and the names of the set, write() for the files, then
 * commit(). Until commit() the target stays as it was, and an object destroyed without it leaves
 * no trace. The tests compare directory listings as well as contents, so a forgotten temporary
 * file shows too.
 */
#include "prepare/output_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/error.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// The names given to check(). A test may write fewer: the first one writes a.txt alone and
// commits.
const std::vector<std::string> kNames = {"a.txt", "b.txt"};

// The names in a directory, hidden ones included, sorted.
std::vector<std::string> names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OutputDirectoryTest, CreatesAnAbsentDirectoryOnlyAtCommit) {
  ScratchDirectory scratch;
  const std::string target = scratch / "out";
  {
    OutputDirectory output;
    output.check(target, kNames);
    output.write("a.txt", "A");
    EXPECT_FALSE(fs::exists(target));
    output.commit();
  }
  // Listing the parent shows that nothing used on the way to the commit is left beside the target.
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(target + "/a.txt"), "A");
}

TEST(OutputDirectoryTest, ReplacesFilesAndLeavesOthers) {
  ScratchDirectory scratch;
  write_file(scratch / "a.txt", "old");
  write_file(scratch / "keep.txt", "kept");
  OutputDirectory output;
  output.check(scratch.path(), kNames);
  output.write("a.txt", "new");
  output.write("b.txt", "B");
  EXPECT_EQ(read_file(scratch / "a.txt"), "old");
  output.commit();
  EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
  EXPECT_EQ(read_file(scratch / "a.txt"), "new");
  struct stat info;
  ASSERT_EQ(stat((scratch / "b.txt").c_str(), &info), 0);
  // This needs a umask that leaves group read on, such as 022, where 0666 becomes 0644.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "mode follows the umask, not mkstemp's 0600";
}

// The set is a new directory put in the old one's place: what is not part
// of the set stays, subdirectories too; the directory keeps its mode; a
// symbolic link to it stays a link to the new set.
TEST(OutputDirectoryTest, ReplacesTheWholeDirectoryKeepingWhatIsNotInTheSet) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "real/sub");
  write_file(scratch / "real/sub/inner.txt", "inner");
  write_file(scratch / "real/a.txt", "old");
  write_file(scratch / "real/notes.txt", "notes");
  // 0750 is not what a new directory gets under the common umask 022 (0755), so a mode that was
  // not carried over would be noticed.
  chmod((scratch / "real").c_str(), 0750);
  // The link text is relative and resolves against the scratch directory, so the directory to
  // replace is scratch/real, not the link.
  fs::create_directory_symlink("real", scratch / "link");
  {
    OutputDirectory output;
    output.check(scratch / "link", kNames);
    output.write("a.txt", "new");
    output.write("b.txt", "B");
    output.commit();
  }
  EXPECT_TRUE(fs::is_symlink(scratch / "link"));
  EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"link", "real"}));
  EXPECT_EQ(names(scratch / "real"),
            (std::vector<std::string>{"a.txt", "b.txt", "notes.txt", "sub"}));
  EXPECT_EQ(read_file(scratch / "link/a.txt"), "new");
  EXPECT_EQ(read_file(scratch / "real/notes.txt"), "notes");
  EXPECT_EQ(read_file(scratch / "real/sub/inner.txt"), "inner");
  struct stat info;
  ASSERT_EQ(stat((scratch / "real").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// Until commit() the old set is whole, and stays so when a write fails.
TEST(OutputDirectoryTest, AFailedWriteLeavesTheOldSet) {
  ScratchDirectory scratch;
  fs::create_directory(scratch / "out");
  write_file(scratch / "out/a.txt", "old");
  OutputDirectory output;
  output.check(scratch / "out", kNames);
  output.write("a.txt", "new");
  try {
    // There is no directory "no" to hold this file. The write has to throw UserError; getting past
    // it fails the test.
    output.write("no/such", "x");
    ADD_FAILURE() << "written";
  } catch (const UserError&) {
  }
  // output is still alive here, so the cleanup beside the target cannot be left to its destructor.
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(scratch / "out/a.txt"), "old");
}

TEST(OutputDirectoryTest, AbandonedWritesLeaveNothing) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    ScratchDirectory scratch;
    // The target is once the scratch directory itself and once an absent child of it; one listing
    // of the scratch directory covers both.
    const std::string target = exists ? scratch.path() : scratch / "out";
    if (exists) write_file(scratch / "a.txt", "old");
    const auto before = names(scratch.path());
    {
      OutputDirectory output;
      output.check(target, kNames);
      output.write("a.txt", "new");
    }
    EXPECT_EQ(names(scratch.path()), before);
    if (exists) {
      EXPECT_EQ(read_file(scratch / "a.txt"), "old");
    }
  }
}

TEST(OutputDirectoryTest, RefusesUnusablePaths) {
  ScratchDirectory scratch;
  write_file(scratch / "file", "x");
  const std::pair<std::string, std::string> cases[] = {
      {scratch / "file", "output " + scratch / "file" + " exists and is not a directory"},
      {scratch / "missing/out", "cannot create output directory " + scratch / "missing/out" +
                                    ": its parent " + scratch / "missing" + " is not a directory"},
      {scratch / "file/out", "cannot use output directory " + scratch / "file/out" + ": " +
                                 std::strerror(ENOTDIR)},
      {scratch / "set", "cannot replace " + scratch / "set/b.txt" + ": it is a directory"},
      {scratch / "set/.", "output " + scratch / "set/." +
                              ": name the directory itself (quadmine-prepare replaces it as a "
                              "whole)"},
      {"..", "output ..: name the directory itself (quadmine-prepare replaces it as a whole)"},
  };
  // b.txt is made as a directory while kNames has it as a file of the set, which check() must
  // refuse before anything is written. The same call makes "set", which the "set/." case needs.
  fs::create_directories(scratch / "set/b.txt");
  for (const auto& [path, message] : cases) {
    OutputDirectory output;
    try {
      output.check(path, kNames);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "quadmine-prepare: " + message + "\n");
    }
  }
}

}  // namespace
