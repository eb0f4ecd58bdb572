// What a signal handler finds of the state published for it.

#include "common/interruption.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process_language.h"
#include "common/standard_output.h"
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

// What a failure that nothing catches prints on standard output, in a child
// process that installs the handlers in `language` and lets `failure`
// escape.
std::string uncaught(ProcessLanguage language, const std::exception_ptr& failure) {
  int ends[2];
  if (pipe(ends) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    set_process_language(language);
    install_interruption_handlers();
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      std::terminate();  // as for an exception that leaves main or a thread
    }
  }
  close(ends[1]);
  std::string printed;
  char block[256];
  for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) printed.append(block, static_cast<size_t>(n));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) + printed : "<signal>";
}

// The process's own messages keep the historical French only in quadmine's
// default run; everything else says them in English.
TEST(ProcessLanguageTest, TheProcesssOwnMessagesSpeakItsLanguage) {
  const std::exception_ptr internal = std::make_exception_ptr(std::logic_error("x"));
  const std::exception_ptr memory = std::make_exception_ptr(std::bad_alloc());
  const struct {
    ProcessLanguage language;
    std::exception_ptr failure;
    std::string printed;
  } cases[] = {
      {ProcessLanguage::kEnglish, internal, "1\nERROR: the program stopped: internal failure\n"},
      {ProcessLanguage::kEnglish, memory, "1\nERROR: the program stopped: out of memory\n"},
      {ProcessLanguage::kHistoricalFrench, internal, "1\nERROR : Arret du programme (echec interne)...\n"},
      {ProcessLanguage::kHistoricalFrench, memory, "1\nERROR : Arret du programme (memoire insuffisante)...\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(uncaught(c.language, c.failure), c.printed);

  EXPECT_EQ(process_language(), ProcessLanguage::kEnglish) << "English unless set";
  EXPECT_EQ(standard_output_message(EPIPE), "\nERROR: cannot write on standard output: Broken pipe\n");
  set_process_language(ProcessLanguage::kHistoricalFrench);
  EXPECT_EQ(standard_output_message(EPIPE), "\nERROR : Ecriture sur la sortie standard impossible (Broken pipe)...\n");
  set_process_language(ProcessLanguage::kEnglish);
}

}  // namespace
