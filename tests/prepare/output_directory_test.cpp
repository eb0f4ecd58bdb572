#include "prepare/output_directory.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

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
  std::string error;
  {
    OutputDirectory output;
    ASSERT_TRUE(output.check(target, &error)) << error;
    ASSERT_TRUE(output.write("a.txt", "A", &error)) << error;
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(output.commit(&error)) << error;
  }
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(target + "/a.txt"), "A");
}

TEST(OutputDirectoryTest, ReplacesFilesAndLeavesOthers) {
  ScratchDirectory scratch;
  write_file(scratch / "a.txt", "old");
  write_file(scratch / "keep.txt", "kept");
  std::string error;
  OutputDirectory output;
  ASSERT_TRUE(output.check(scratch.path(), &error)) << error;
  ASSERT_TRUE(output.write("a.txt", "new", &error)) << error;
  ASSERT_TRUE(output.write("b.txt", "B", &error)) << error;
  EXPECT_EQ(read_file(scratch / "a.txt"), "old");
  ASSERT_TRUE(output.commit(&error)) << error;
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
      std::string error;
      OutputDirectory output;
      ASSERT_TRUE(output.check(target, &error)) << error;
      ASSERT_TRUE(output.write("a.txt", "new", &error)) << error;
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
  for (const std::string& path : {scratch / "file", scratch / "missing/out", scratch / "file/out"}) {
    std::string error;
    OutputDirectory output;
    EXPECT_FALSE(output.check(path, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
