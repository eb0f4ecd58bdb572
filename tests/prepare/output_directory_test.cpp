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
    output.check(target);
    output.write("a.txt", "A");
    EXPECT_FALSE(fs::exists(target));
    output.commit();
  }
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(target + "/a.txt"), "A");
}

TEST(OutputDirectoryTest, ReplacesFilesAndLeavesOthers) {
  ScratchDirectory scratch;
  write_file(scratch / "a.txt", "old");
  write_file(scratch / "keep.txt", "kept");
  OutputDirectory output;
  output.check(scratch.path());
  output.write("a.txt", "new");
  output.write("b.txt", "B");
  EXPECT_EQ(read_file(scratch / "a.txt"), "old");
  output.commit();
  EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
  EXPECT_EQ(read_file(scratch / "a.txt"), "new");
  struct stat info;
  ASSERT_EQ(stat((scratch / "b.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "mode follows the umask, not mkstemp's 0600";
}

TEST(OutputDirectoryTest, AbandonedWritesLeaveNothing) {
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    ScratchDirectory scratch;
    const std::string target = exists ? scratch.path() : scratch / "out";
    if (exists) write_file(scratch / "a.txt", "old");
    const auto before = names(scratch.path());
    {
      OutputDirectory output;
      output.check(target);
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
  };
  for (const auto& [path, message] : cases) {
    OutputDirectory output;
    try {
      output.check(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "quadmine-prepare: " + message + "\n");
    }
  }
}

}  // namespace
