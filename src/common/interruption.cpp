#include "common/interruption.h"

#include "common/process_language.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <new>
#include <unistd.h>

namespace {

// The handler may run on any thread, between any two instructions of the
// one that publishes: the path and the settings are written first, then
// the flag is set with release order; the handler reads the flag with
// acquire order before reading them. Lock-free atomics are
// async-signal-safe, which plain or volatile flags are not across threads.
char temporary_path[PATH_MAX];
std::atomic<bool> has_temporary{false};
char temporary_directory[PATH_MAX];
std::atomic<bool> has_directory{false};
termios saved_terminal;
std::atomic<bool> has_terminal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a flag read by a signal handler must be lock-free");

void write_text(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void end_by_signal(int signal_number) {
  clean_up_now();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

[[noreturn]] void end_by_failure() {
  clean_up_now();
  bool out_of_memory = false;
  try {
    if (std::exception_ptr failure = std::current_exception()) std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (...) {
  }
  // The historical words only in quadmine's default run (process_language.h).
  if (process_language() == ProcessLanguage::kEnglish) {
    write_text(STDOUT_FILENO, out_of_memory ? "\nERROR: the program stopped: out of memory\n"
                                            : "\nERROR: the program stopped: internal failure\n");
  } else {
    write_text(STDOUT_FILENO, "\nERROR : Arret du programme (");
    write_text(STDOUT_FILENO, out_of_memory ? "memoire insuffisante" : "echec interne");
    write_text(STDOUT_FILENO, ")...\n");
  }
  _exit(1);
}

// Removes the files directly inside `path`, then `path`. Reads the entries
// with the raw system call because opendir() may allocate, which a signal
// handler must not.
void remove_directory_now(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char entries[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // The layout of struct linux_dirent64: d_ino, d_off, d_reclen,
        // d_type, then the name.
        const char* entry = entries + at;
        unsigned short length;
        std::memcpy(&length, entry + 16, sizeof length);
        const char* name = entry + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
          ::unlinkat(fd, name, 0);
        }
        at += length;
      }
    }
    ::close(fd);
  }
  ::rmdir(path);
}

}  // namespace

void install_interruption_handlers() {
  struct sigaction action {};
  action.sa_handler = end_by_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored by whoever started the run (nohup, a background job
    // of a script) stays ignored: the run was meant to survive it.
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(end_by_failure);
}

InterruptionHold::InterruptionHold() {
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

InterruptionHold::~InterruptionHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void remember_temporary_file(const std::string& path) {
  has_temporary.store(false, std::memory_order_seq_cst);
  if (path.size() >= sizeof temporary_path) return;
  std::memcpy(temporary_path, path.c_str(), path.size() + 1);
  has_temporary.store(true, std::memory_order_release);
}

void forget_temporary_file() { has_temporary.store(false); }

void remember_temporary_directory(const std::string& path) {
  has_directory.store(false, std::memory_order_seq_cst);
  if (path.size() >= sizeof temporary_directory) return;
  std::memcpy(temporary_directory, path.c_str(), path.size() + 1);
  has_directory.store(true, std::memory_order_release);
}

void forget_temporary_directory() { has_directory.store(false); }

void remember_terminal(const termios& saved) {
  has_terminal.store(false, std::memory_order_seq_cst);
  saved_terminal = saved;
  has_terminal.store(true, std::memory_order_release);
}

void forget_terminal() { has_terminal.store(false); }

void clean_up_now() {
  // exchange: of two threads ending at once, one cleans up.
  if (has_temporary.exchange(false, std::memory_order_acq_rel)) ::unlink(temporary_path);
  if (has_directory.exchange(false, std::memory_order_acq_rel)) remove_directory_now(temporary_directory);
  if (has_terminal.exchange(false, std::memory_order_acq_rel)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}
