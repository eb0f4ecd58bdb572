// What a signal handler finds of the state published for it.

#include "common/interruption.h"

#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The cleanup runs on whichever thread the signal lands on: it must see a
// path published by another thread whole (under ThreadSanitizer, a flag
// that does not order the path's bytes is reported as a race).
TEST(InterruptionStateTest, ACleanupOnAnotherThreadSeesThePublishedPath) {
  TempDir dir;
  const std::string path = dir.write("temporary", "x");
  std::thread cleaner([&] {
    while (exists(path)) clean_up_now();
  });
  remember_temporary_file(path);
  cleaner.join();
  EXPECT_FALSE(exists(path));
}

TEST(InterruptionStateTest, ForgottenOrTooLongPathsAreNotRemoved) {
  TempDir dir;
  const std::string kept = dir.write("kept", "x");
  remember_temporary_file(kept);
  forget_temporary_file();
  clean_up_now();
  EXPECT_TRUE(exists(kept));
  remember_temporary_file(kept);
  remember_temporary_file(std::string(1 << 16, 'a'));  // replaces the name, and is not kept
  clean_up_now();
  EXPECT_TRUE(exists(kept));
}

}  // namespace
