#ifndef QUADMINE_COMMON_INTERRUPTION_H_
#define QUADMINE_COMMON_INTERRUPTION_H_

// What the process leaves behind when it ends early: a run interrupted by a
// signal, or ended by a failure that nothing catches, removes the temporary
// result file it was writing and gives the terminal back its settings. The
// state kept here is read from signal handlers, so it lives in fixed
// storage and is changed only through these calls.

#include <csignal>
#include <string>
#include <termios.h>

// Installs, once per process: for SIGINT, SIGTERM and SIGHUP a handler that
// cleans up, then ends the process by the same signal (so the caller sees
// the conventional status), except for a signal that was ignored when the
// process started, which stays ignored; SIGXFSZ and SIGPIPE ignored, so
// that a write past the file size limit or into a pipe nobody reads fails
// with EFBIG or EPIPE and is reported as a write error; and a terminate
// handler that cleans up, prints "\nERROR: the program stopped: internal
// failure\n" (or "out of memory"; in quadmine's default run the historical
// "\nERROR : Arret du programme (...)...\n", see process_language.h) and
// exits 1.
void install_interruption_handlers();

// Names the temporary file that an early end must remove (replacing any
// earlier name). A path longer than the fixed storage is not remembered.
void remember_temporary_file(const std::string& path);
void forget_temporary_file();

// Names a temporary directory that an early end must remove, with the
// files directly inside it (it must hold no subdirectory). A path longer
// than the fixed storage is not remembered. Independent of the file above.
void remember_temporary_directory(const std::string& path);
void forget_temporary_directory();

// Names the terminal settings of standard input that an early end must
// restore.
void remember_terminal(const termios& saved);
void forget_terminal();

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime, in the calling
// thread; one that arrives meanwhile is handled when the hold ends. Making a
// temporary file and remembering it happen under a hold, so that no signal
// can fall between the two and leave the file behind.
class InterruptionHold {
 public:
  InterruptionHold();
  ~InterruptionHold();
  InterruptionHold(const InterruptionHold&) = delete;
  InterruptionHold& operator=(const InterruptionHold&) = delete;

 private:
  sigset_t previous_;
};

// Removes the remembered file and directory and restores the remembered terminal now.
// Async-signal-safe.
void clean_up_now();

#endif  // QUADMINE_COMMON_INTERRUPTION_H_
