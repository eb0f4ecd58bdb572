/*
 * Checks output that appears at its destination only once it is complete. A directory set goes
 * through check(), one write() per file and commit(); a single file gets its temporary in the
 * constructor, then write() and commit(). An object destroyed without commit() must leave the old
 * content as it was and no temporary behind. Errors are built by a function the caller passes in,
 * so the tests compare whole messages. They inspect the real file system inside scratch
 * directories, often after an inner scope has destroyed the writer.
 */
#include "common/atomic_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/error.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The set's file names, handed to check() before anything is written. RefusesUnusablePaths puts a
// directory under one of them to provoke a refusal.
const std::vector<std::string> kNames = {"a.txt", "b.txt"};

// The failures of quadmine-prepare, the directory's one user.
UserError prepare_failure(const std::string& what) { return UserError("quadmine-prepare: " + what + "\n"); }

// The failures of quadmine-label, a user of files beside the result's.
UserError report_failure(const std::string& path, const std::string& reason) {
  return UserError("cannot write " + path + ": " + reason);
}

// Matches the prefix "out." that the AtomicFile tests pass in, after the leading dot that
// temporaries get.
int temporaries_in(const std::string& directory) { return static_cast<int>(names_starting(directory, ".out.").size()); }

// The names in a directory, hidden ones included, sorted.
std::vector<std::string> names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicDirectoryTest, CreatesAnAbsentDirectoryOnlyAtCommit) {
  TempDir scratch;
  const std::string target = scratch / "out";
  {
    AtomicDirectory output{prepare_failure};
    output.check(target, kNames);
    output.write("a.txt", "A");
    // Even after a write the target must not exist yet, so a reader can never meet a half-filled
    // directory.
    EXPECT_FALSE(fs::exists(target));
    output.commit();
  }
  // Listing the parent also shows any temporary left beside the target, as the writer is already
  // destroyed here.
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(target + "/a.txt"), "A");
}

TEST(AtomicDirectoryTest, ReplacesFilesAndLeavesOthers) {
  TempDir scratch;
  write_file(scratch / "a.txt", "old");
  write_file(scratch / "keep.txt", "kept");
  AtomicDirectory output{prepare_failure};
  output.check(scratch.path(), kNames);
  output.write("a.txt", "new");
  output.write("b.txt", "B");
  EXPECT_EQ(read_file(scratch / "a.txt"), "old");
  output.commit();
  // The writer is still alive at this point, so commit() itself must have left nothing extra in
  // the directory.
  EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
  EXPECT_EQ(read_file(scratch / "a.txt"), "new");
  struct stat info;
  ASSERT_EQ(stat((scratch / "b.txt").c_str(), &info), 0);
  // Holds under a umask that leaves group read, such as 022, which turns 0666 into 0644. Under 077
  // this expectation would fail.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "mode follows the umask, not mkstemp's 0600";
}

// The set is a new directory put in the old one's place: what is not part
// of the set stays, subdirectories too; the directory keeps its mode; a
// symbolic link to it stays a link to the new set.
TEST(AtomicDirectoryTest, ReplacesTheWholeDirectoryKeepingWhatIsNotInTheSet) {
  TempDir scratch;
  fs::create_directories(scratch / "real/sub");
  write_file(scratch / "real/sub/inner.txt", "inner");
  write_file(scratch / "real/a.txt", "old");
  write_file(scratch / "real/notes.txt", "notes");
  // Differs from the 0755 that a new directory gets under the common umask 022, so a mode that was
  // not carried over would show.
  chmod((scratch / "real").c_str(), 0750);
  // The link's target is relative and resolves from the link's own directory, so it leads to the
  // directory beside it.
  fs::create_directory_symlink("real", scratch / "link");
  {
    AtomicDirectory output{prepare_failure};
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
  // The mask removes the file type bits from st_mode and leaves the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// Until commit() the old set is whole, and stays so when a write fails.
TEST(AtomicDirectoryTest, AFailedWriteLeavesTheOldSet) {
  TempDir scratch;
  fs::create_directory(scratch / "out");
  write_file(scratch / "out/a.txt", "old");
  AtomicDirectory output{prepare_failure};
  output.check(scratch / "out", kNames);
  output.write("a.txt", "new");
  try {
    // The name lies in a subdirectory that was never made, so the write has to fail after a.txt
    // was accepted. ADD_FAILURE only records a failure and throws nothing, so the handler below
    // cannot swallow it.
    output.write("no/such", "x");
    ADD_FAILURE() << "written";
  } catch (const UserError&) {
  }
  // The writer has not been destroyed yet, so no temporary may stand beside the old set even at
  // this stage.
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(scratch / "out/a.txt"), "old");
}

TEST(AtomicDirectoryTest, AbandonedWritesLeaveNothing) {
  // Covers a target that exists, here the scratch directory itself, and one that does not, which
  // must not come into being.
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    TempDir scratch;
    const std::string target = exists ? scratch.path() : scratch / "out";
    if (exists) write_file(scratch / "a.txt", "old");
    const auto before = names(scratch.path());
    {
      // The scope ends without commit(), so the destructor has to discard what was written.
      AtomicDirectory output{prepare_failure};
      output.check(target, kNames);
      output.write("a.txt", "new");
    }
    EXPECT_EQ(names(scratch.path()), before);
    if (exists) {
      EXPECT_EQ(read_file(scratch / "a.txt"), "old");
    }
  }
}

TEST(AtomicDirectoryTest, RefusesUnusablePaths) {
  TempDir scratch;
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
  // Made after the table, which only builds strings. The directory b.txt stands where a file of
  // the set belongs, so "set" is refused for it. "set/." reaches the same directory but must be
  // refused for its form, as must "..", since neither ends in a name that could be replaced.
  fs::create_directories(scratch / "set/b.txt");
  for (const auto& [path, message] : cases) {
    AtomicDirectory output{prepare_failure};
    try {
      output.check(path, kNames);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      // The whole text is compared, including the prefix and newline added by prepare_failure, to
      // show that refusals pass through the given function.
      EXPECT_EQ(std::string(error.what()), "quadmine-prepare: " + message + "\n");
    }
  }
}

TEST(AtomicFileTest, TemporaryExistsFromTheStartAndGoesWhenAbandoned) {
  TempDir dir;
  const std::string path = dir.write("report.html", "old page");
  {
    AtomicFile file(path, report_failure, "out.");
    // Creating the temporary in the constructor makes an unusable destination fail early, before
    // the caller has computed anything.
    EXPECT_EQ(temporaries_in(dir.path()), 1) << "the destination is tried before any work";
    file.write("<p>lost</p>");
  }
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(path), "old page");
}

TEST(AtomicFileTest, ReplacesOnlyOnceCompleteWithPlainPermissions) {
  TempDir dir;
  const std::string path = dir.write("report.html", "old page");
  {
    AtomicFile file(path, report_failure, "out.");
    file.write("<p>new</p>");
    EXPECT_EQ(read_file(path), "old page") << "replaced only once complete";
    file.commit();
  }
  EXPECT_EQ(read_file(path), "<p>new</p>");
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "the file is not left private to its owner";
}

TEST(AtomicFileTest, LinksAreFollowedAndDevicesWrittenInPlace) {
  TempDir dir;
  const std::string kept = dir.write("kept.txt", "old");
  const std::string link = dir / "report.html";
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  {
    // Renaming onto the link's own path would replace the link with a file, so the new content has
    // to go to the file it points to.
    AtomicFile file(link, report_failure, "out.");
    file.write("new");
    file.commit();
  }
  struct stat info;
  // lstat describes the link itself, where stat would follow it and report the file behind it.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
  EXPECT_EQ(read_file(kept), "new");
  // On Linux, writing to /dev/full fails with ENOSPC. The single byte must pass write() without an
  // error, and the failure has to surface in commit(). Systems without the device skip this part.
  if (access("/dev/full", W_OK) == 0) {
    const std::string full = dir / "full";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    AtomicFile file(full, report_failure, "out.");
    file.write("x");
    EXPECT_THROW(file.commit(), UserError);
  }
  {
    // A device has to be written in place, as a rename would put an ordinary file where the device
    // was.
    AtomicFile file("/dev/null", report_failure, "out.");
    file.write("x");
    file.commit();
  }
  EXPECT_EQ(temporaries_in(dir.path()), 0) << "no temporary file is left";
}

TEST(AtomicFileTest, EveryRefusalGoesThroughTheGivenFailure) {
  TempDir dir;
  // Nobody opens this pipe for reading, and an ordinary blocking open for writing would wait
  // forever. A refusal is expected instead, with a reason of its own and not a system error text.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "directory");
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent-dir-of-quadmine/report.html", std::strerror(ENOENT)},
      {dir / "directory", std::strerror(EISDIR)},
      {dir / "pipe", "personne ne lit ce tube"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      AtomicFile file(path, report_failure, "out.");
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + path + ": " + reason);
    }
  }
}

TEST(AtomicFileTest, UnwritableDirectoryIsRefusedAndLeavesNothing) {
  // Root is not held back by the directory's 0555 mode, so the refusal could not be provoked.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  chmod(dir.path().c_str(), 0555);
  EXPECT_THROW(AtomicFile(dir / "report.html", report_failure, "out."), UserError);
  EXPECT_NE(access((dir / "report.html").c_str(), F_OK), 0);
}

// The last component of the target gives way to a dot, the prefix and six X's, the template form
// that mkstemp fills in. Trailing slashes are dropped first, so "/a/out//" yields a name in "/a/",
// and a bare name stays without a directory. Staying in the target's directory lets a rename
// finish the job within one file system.
TEST(AtomicWriteTest, TemporariesAreHiddenBesideTheirTarget) {
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"quadri_concepts.txt", "quadri_concepts."}, ".quadri_concepts.XXXXXX"},
      {{"/tmp/x/report.html", "quadri_concepts."}, "/tmp/x/.quadri_concepts.XXXXXX"},
      {{"out/", "out.tmp-"}, ".out.tmp-XXXXXX"},
      {{"/a/out//", "out.tmp-"}, "/a/.out.tmp-XXXXXX"},
  };
  for (const auto& [arguments, pattern] : cases) {
    EXPECT_EQ(temporary_pattern(arguments.first, arguments.second), pattern) << arguments.first;
  }
}

}  // namespace
