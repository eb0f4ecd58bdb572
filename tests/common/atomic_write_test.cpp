/*
 * Exercises the replacement of a whole output directory and of a single file through a hidden
 * temporary that takes the target's place only at commit. A directory writer goes through check(),
 * write() and commit() in that order; a file writer makes its temporary on construction, then
 * takes write() and commit(). Destroying either one without a commit must leave the target as it
 * was. Most tests therefore close the writer's scope before they list the directory, so that
 * anything left behind shows. Failures come back as UserError, worded by the function each writer
 * is given.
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

// The file names that make up the set, handed to check(). A run may write fewer of them: several
// tests commit with a.txt alone.
const std::vector<std::string> kNames = {"a.txt", "b.txt"};

// The failures of quadmine-prepare, the directory's one user.
UserError prepare_failure(const std::string& what) { return UserError("quadmine-prepare: " + what + "\n"); }

// The failures of quadmine-label, a user of files beside the result's.
UserError report_failure(const std::string& path, const std::string& reason) {
  // Takes the path and the reason apart and adds no newline, whereas prepare_failure receives one
  // finished message and ends the line itself.
  return UserError("cannot write " + path + ": " + reason);
}

// The temporaries of report.html, the file these tests write.
int temporaries_in(const std::string& directory) {
  // Matches on the prefix alone, so it counts a name with any ending after the last dash.
  return static_cast<int>(names_starting(directory, ".report.html.tmp-").size());
}

// The names in a directory, hidden ones included, sorted.
std::vector<std::string> names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order; sorting lets callers compare with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// A group the files can be given other than the process's own: any for
// root, else one of the user's other groups, else its own.
gid_t another_group() {
  // Root may give a file any group number, even one that no group bears, so an offset from its own
  // is enough to differ.
  if (geteuid() == 0) return getegid() + 4242;
  gid_t groups[64];
  // getgroups returns -1 on failure, which includes a user with more than 64 groups. The loop is
  // then skipped and the process's own group is returned.
  const int count = getgroups(64, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] != getegid()) return groups[i];
  }
  return getegid();
}

TEST(AtomicDirectoryTest, CreatesAnAbsentDirectoryOnlyAtCommit) {
  TempDir scratch;
  const std::string target = scratch / "out";
  {
    AtomicDirectory output{prepare_failure};
    output.check(target, kNames);
    output.write("a.txt", "A");
    EXPECT_FALSE(fs::exists(target));
    output.commit();
  }
  // The listing includes hidden names, so it also shows that no temporary remains beside the new
  // directory.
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
  EXPECT_EQ(names(scratch.path()), (std::vector<std::string>{"a.txt", "b.txt", "keep.txt"}));
  EXPECT_EQ(read_file(scratch / "a.txt"), "new");
  struct stat info;
  ASSERT_EQ(stat((scratch / "b.txt").c_str(), &info), 0);
  // Holds under a umask that leaves the group its read bit, such as 022, which turns 0666 into
  // 0644.
  EXPECT_NE(info.st_mode & S_IRGRP, 0u) << "mode follows the umask, not mkstemp's 0600";
}

// The set is a new directory put in the old one's place: what is not part
// of the set stays, the very same file; the directory keeps its mode; a
// symbolic link to it stays a link to the new set.
TEST(AtomicDirectoryTest, ReplacesTheWholeDirectoryKeepingWhatIsNotInTheSet) {
  TempDir scratch;
  fs::create_directories(scratch / "real");
  write_file(scratch / "real/a.txt", "old");
  write_file(scratch / "real/notes.txt", "notes");
  chmod((scratch / "real").c_str(), 0750);
  // The link's target is relative, so it resolves inside the scratch directory, next to the link
  // itself.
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
  EXPECT_EQ(names(scratch / "real"), (std::vector<std::string>{"a.txt", "b.txt", "notes.txt"}));
  EXPECT_EQ(read_file(scratch / "link/a.txt"), "new");
  EXPECT_EQ(read_file(scratch / "real/notes.txt"), "notes");
  struct stat info;
  ASSERT_EQ(stat((scratch / "real").c_str(), &info), 0);
  // The mask 07777 drops the file type bits of st_mode and keeps the permissions with the setuid,
  // setgid and sticky bits. 0750 differs from the 0755 that a new directory gets under umask 022,
  // so a mode not carried over would show.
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
    output.write("no/such", "x");
    ADD_FAILURE() << "written";
  } catch (const UserError&) {
  }
  // The writer is still in scope here, so the hidden directory must have been removed by the
  // failing write itself and not by the destructor.
  EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(scratch / "out/a.txt"), "old");
}

// What quadmine-prepare did not write is never moved: a subdirectory of
// the old directory stops the run before anything changes, whether it is
// there from the start or made before the commit.
TEST(AtomicDirectoryTest, ASubdirectoryStopsTheRunBeforeAnyChange) {
  const std::string refusal = ": NAME/sub is a directory that quadmine-prepare did not write and "
                              "cannot keep in place while it replaces the set; move it out of NAME, "
                              "or prepare into another directory";
  for (bool from_the_start : {true, false}) {
    SCOPED_TRACE(from_the_start);
    TempDir scratch;
    const std::string target = scratch / "out";
    fs::create_directories(target);
    write_file(target + "/a.txt", "old");
    write_file(target + "/notes.txt", "notes");
    if (from_the_start) fs::create_directory(target + "/sub");
    std::string message;
    // The try block spans the writer's whole life. Whichever call refuses, the message is caught
    // in one place, and the destructor has run before the directories are listed below.
    try {
      AtomicDirectory output{prepare_failure};
      output.check(target, kNames);
      output.write("a.txt", "new");
      if (!from_the_start) fs::create_directory(target + "/sub");
      output.commit();
    } catch (const UserError& error) {
      message = error.what();
    }
    std::string expected = "quadmine-prepare: cannot replace output directory NAME" + refusal + "\n";
    // Puts the real path in place of each NAME. The search restarts from the beginning every time,
    // so the loop ends only if the path does not itself contain NAME.
    for (size_t at; (at = expected.find("NAME")) != std::string::npos;) expected.replace(at, 4, target);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"out"}) << "nothing hidden beside";
    EXPECT_EQ(names(target), (std::vector<std::string>{"a.txt", "notes.txt", "sub"}));
    EXPECT_EQ(read_file(target + "/a.txt"), "old");
  }
}

// A replaced file keeps its mode and its group; so does the directory.
TEST(AtomicDirectoryTest, ReplacedFilesKeepTheirModeAndGroup) {
  TempDir scratch;
  const std::string target = scratch / "out";
  fs::create_directories(target);
  write_file(target + "/a.txt", "old");
  chmod(target.c_str(), 0710);
  chmod((target + "/a.txt").c_str(), 0600);
  // Another group of the user's, where there is one.
  const gid_t other = another_group();
  // An owner of -1 tells chown to leave the owner alone, so only the group changes. A user who is
  // not root may do this for groups they belong to, which is what another_group() returns.
  ASSERT_EQ(chown((target + "/a.txt").c_str(), static_cast<uid_t>(-1), other), 0);
  {
    AtomicDirectory output{prepare_failure};
    output.check(target, kNames);
    output.write("a.txt", "new");
    output.write("b.txt", "B");
    output.commit();
  }
  struct stat info;
  ASSERT_EQ(stat((target + "/a.txt").c_str(), &info), 0);
  EXPECT_EQ(read_file(target + "/a.txt"), "new");
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_gid, other);
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0710u);
  // b.txt has no predecessor to take a mode from, so only the owner's read bit is checked.
  ASSERT_EQ(stat((target + "/b.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRUSR, 0u) << "a new file follows the umask";
}

// The hidden directory of a run that was killed goes at the next run: its
// own files, not what a user may have put there.
TEST(AtomicDirectoryTest, AbandonedHiddenDirectoriesAreCleared) {
  TempDir scratch;
  const std::string target = scratch / "out";
  fs::create_directories(target);
  fs::create_directories(scratch / ".out.tmp-abc123");
  write_file(scratch / ".out.tmp-abc123/a.txt", "left by a killed run");
  fs::create_directories(scratch / ".out.tmp-def456");
  write_file(scratch / ".out.tmp-def456/a.txt", "left");
  write_file(scratch / ".out.tmp-def456/mine.txt", "a user's");
  write_file(target + "/notes.txt", "the user's");
  // A second hard link to the notes file in the target. The name is not in kNames, yet its hidden
  // directory is expected to go, because removing this link loses nothing: the target still holds
  // the file. mine.txt has no such twin, so it stays and keeps its directory.
  ASSERT_EQ(link((target + "/notes.txt").c_str(), (scratch / ".out.tmp-abc123/notes.txt").c_str()), 0);
  fs::create_directories(scratch / ".out.tmp-other");  // not a temporary's name
  AtomicDirectory live{prepare_failure};
  live.check(target, kNames);
  live.write("a.txt", "being written");
  const std::vector<std::string> hidden = names_starting(scratch.path(), ".out.tmp-");
  // Three directories were set up and the live writer adds a fourth, but it has already cleared
  // .out.tmp-abc123, which leaves def456, other and its own.
  ASSERT_EQ(hidden.size(), 3u);
  {
    // A second writer of the same target commits while the first is still open, so its clearing
    // has to tell a living writer's directory from an abandoned one.
    AtomicDirectory output{prepare_failure};
    output.check(target, kNames);
    output.write("a.txt", "new");
    output.commit();
  }
  std::vector<std::string> left = names_starting(scratch.path(), ".out.tmp-");
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {".out.tmp-def456", ".out.tmp-other"};
  // The live writer's directory has a generated ending, so its name can only be taken from the
  // earlier listing, as the one that is neither def456 nor other.
  for (const std::string& name : hidden) {
    if (name != ".out.tmp-def456" && name != ".out.tmp-other") expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected) << "the living writer's directory stays";
  EXPECT_EQ(names(scratch / ".out.tmp-def456"), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(read_file(target + "/notes.txt"), "the user's") << "a link made before the exchange goes";
}

TEST(AtomicDirectoryTest, AbandonedWritesLeaveNothing) {
  // Covers a target that exists, whose old file must survive, and one that does not, which must
  // not appear.
  for (bool exists : {true, false}) {
    SCOPED_TRACE(exists);
    TempDir scratch;
    const std::string target = exists ? scratch.path() : scratch / "out";
    if (exists) write_file(scratch / "a.txt", "old");
    const auto before = names(scratch.path());
    {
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
  // Each path is paired with the message expected after the program's name. The / of the scratch
  // directory binds tighter than +, so a full path is built first and the text is joined to it.
  // strerror supplies the system's own wording, so the test does not depend on it.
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
  // Makes a directory where the set needs a file, b.txt being one of kNames, for the fourth case.
  fs::create_directories(scratch / "set/b.txt");
  for (const auto& [path, message] : cases) {
    AtomicDirectory output{prepare_failure};
    try {
      // The refusal must come from check(), before anything has been written.
      output.check(path, kNames);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "quadmine-prepare: " + message + "\n");
    }
  }
}

TEST(AtomicFileTest, TemporaryExistsFromTheStartAndGoesWhenAbandoned) {
  TempDir dir;
  const std::string path = dir.write("report.html", "old page");
  {
    // The constructor makes the temporary, so a destination that cannot be written is found out
    // before the caller has produced any content.
    AtomicFile file(path, report_failure);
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
    AtomicFile file(path, report_failure);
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

// A replaced file keeps its mode (600 stays 600) and its group.
TEST(AtomicFileTest, ReplacedFileKeepsItsModeAndGroup) {
  TempDir dir;
  const std::string path = dir.write("report.html", "old page");
  const gid_t other = another_group();
  // The group is set once, before the loop. Each round replaces the file left by the round before,
  // so the group has to be carried over three times.
  ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), other), 0);
  // 0444 denies writing even to the owner, and the replacement still succeeds: renaming over a
  // file needs write permission on its directory, not on the file.
  for (const mode_t mode : {0600u, 0640u, 0444u}) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    {
      AtomicFile file(path, report_failure);
      file.write("new");
      file.commit();
    }
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_gid, other);
  }
}

// Temporaries are named after their destination. A writer removes those of
// earlier writers of its destination that have ended (killed, their lock
// gone), never a living writer's, nor another destination's.
TEST(AtomicFileTest, AbandonedTemporariesOfTheDestinationAreRemoved) {
  TempDir dir;
  const std::string path = dir / "report.html";
  dir.write(".report.html.tmp-Ab12Cd", "left by a killed run");
  dir.write(".other.html.tmp-Ab12Cd", "another destination's");
  dir.write(".report.html.tmp-long-name", "not a temporary's name");
  // Stays open to the end of the test without a commit, so that it counts as a living writer for
  // the one created below.
  AtomicFile living(path, report_failure);
  const std::vector<std::string> before = names_starting(dir.path(), ".report.html.tmp-");
  // The two are the living writer's own temporary and .report.html.tmp-long-name, whose ending is
  // not the six characters of a generated name.
  ASSERT_EQ(before.size(), 2u) << "the abandoned one is gone, the living one made";
  EXPECT_EQ(std::count(before.begin(), before.end(), ".report.html.tmp-Ab12Cd"), 0);
  {
    AtomicFile file(path, report_failure);
    EXPECT_EQ(names_starting(dir.path(), ".report.html.tmp-").size(), 3u)
        << "the living writer's temporary stays";
    file.write("new");
    file.commit();
  }
  // The second writer's temporary has become report.html through the commit, so the listing
  // returns to what it was.
  EXPECT_EQ(names_starting(dir.path(), ".report.html.tmp-"), before);
  EXPECT_EQ(names_starting(dir.path(), ".other.html.tmp-").size(), 1u);
}

TEST(AtomicFileTest, LinksAreFollowedAndDevicesWrittenInPlace) {
  TempDir dir;
  const std::string kept = dir.write("kept.txt", "old");
  const std::string link = dir / "report.html";
  ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
  {
    AtomicFile file(link, report_failure);
    file.write("new");
    file.commit();
  }
  struct stat info;
  // lstat describes the link itself; stat would follow it and could not tell whether it had been
  // replaced by a plain file.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link is kept";
  EXPECT_EQ(read_file(kept), "new");
  // On Linux, writes to /dev/full fail for lack of space. The single byte is accepted by write()
  // and the failure must surface at commit(). Systems without the device skip this part.
  if (access("/dev/full", W_OK) == 0) {
    const std::string full = dir / "full";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    AtomicFile file(full, report_failure);
    file.write("x");
    EXPECT_THROW(file.commit(), UserError);
  }
  {
    // A device has to be opened and written as it is: renaming a temporary over /dev/null would
    // put a plain file in its place.
    AtomicFile file("/dev/null", report_failure);
    file.write("x");
    file.commit();
  }
  EXPECT_EQ(temporaries_in(dir.path()), 0) << "no temporary file is left";
}

TEST(AtomicFileTest, EveryRefusalGoesThroughTheGivenFailure) {
  TempDir dir;
  // Nothing reads this pipe. A plain open for writing would wait for a reader and hang the test,
  // so the constructor has to refuse at once, with the French reason listed below.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directory(dir / "directory");
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent-dir-of-quadmine/report.html", std::strerror(ENOENT)},
      {dir / "directory", std::strerror(EISDIR)},
      {dir / "pipe", "personne ne lit ce tube"},
  };
  for (const auto& [path, reason] : cases) {
    try {
      AtomicFile file(path, report_failure);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + path + ": " + reason);
    }
  }
}

TEST(AtomicFileTest, UnwritableDirectoryIsRefusedAndLeavesNothing) {
  // Permission bits do not stop root, so the refusal could not be provoked.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir dir;
  // 0555 takes away writing but keeps search permission, so the access() call below can still look
  // the name up and report that it is absent.
  chmod(dir.path().c_str(), 0555);
  EXPECT_THROW(AtomicFile(dir / "report.html", report_failure), UserError);
  EXPECT_NE(access((dir / "report.html").c_str(), F_OK), 0);
}

// The temporary goes in the target's own directory because a rename cannot cross file systems.
// Trailing slashes are dropped before the last component is taken, so /a/out// gives /a/ and out,
// then /a/.out.tmp-XXXXXX. A bare name stays relative. The six X are the part that mkstemp and
// mkdtemp fill in.
TEST(AtomicWriteTest, TemporariesAreHiddenBesideTheirTarget) {
  const std::pair<std::string, std::string> cases[] = {
      {"quadri_concepts.txt", ".quadri_concepts.txt.tmp-XXXXXX"},
      {"/tmp/x/report.html", "/tmp/x/.report.html.tmp-XXXXXX"},
      {"out/", ".out.tmp-XXXXXX"},
      {"/a/out//", "/a/.out.tmp-XXXXXX"},
  };
  for (const auto& [target, pattern] : cases) {
    EXPECT_EQ(temporary_pattern(target), pattern) << target;
  }
}

}  // namespace
