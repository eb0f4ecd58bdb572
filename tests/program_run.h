#ifndef QUADMINE_TESTS_PROGRAM_RUN_H_
#define QUADMINE_TESTS_PROGRAM_RUN_H_

// The tests' one way to run a built program as a user would: through bash,
// from a directory of the test's own, with what it prints captured.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

// How a program run ended and what it left.
struct ProgramRun {
  int status = -1;     // exit status; 128 + N for a program or shell ended by signal N
  std::string out;     // standard output (standard error too, where the command merged them)
  std::string err;     // standard error
  std::string result;  // quadri_concepts.txt of the directory after a miner's run, "<absent>" when none
};

// `s` as one bash word.
inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the bash command line `command` from `directory`. Its standard
// output and error are piped by the calling shell to files of a directory
// of its own, so that limits, identities and permissions given to the
// program never stop its messages from being captured, and `directory`
// gains no file. Standard input is the test's, unless `command` redirects
// it. The status is that of `command`.
inline ProgramRun run_command(const std::string& directory, const std::string& command) {
  const TempDir capture;
  const std::string script = "set -o pipefail; cd " + shell_quoted(directory) + " && { { " + command +
                             "\n} 2>&1 1>&3 | cat > " + shell_quoted(capture / "err") + " ; } 3>&1 | cat > " +
                             shell_quoted(capture / "out");
  const int raw = std::system(("bash -c " + shell_quoted(script)).c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  return run;
}

#ifdef QUADMINE_BINARY
// Runs the miner `binary` (quadmine, or the reference build) with `args`
// from `directory`, under LC_ALL=`locale`, with standard input from
// /dev/null and standard error merged into `out`, started by `launcher`: a
// shell fragment that ends by exec'ing the program, e.g. "ulimit -f 1; exec "
// or "exec setpriv ... ". Reads the result file it left.
inline ProgramRun run_miner(const std::string& directory, const std::string& args,
                            const std::string& launcher = "exec ", const std::string& binary = QUADMINE_BINARY,
                            const std::string& locale = "C") {
  ProgramRun run = run_command(directory, "export LC_ALL=" + locale + " && ( " + launcher +
                                              shell_quoted(binary) + " " + args + " ) < /dev/null 2>&1");
  const std::string result = directory + "/quadri_concepts.txt";
  struct stat info;
  run.result = stat(result.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? read_file(result) : "<absent>";
  return run;
}
#endif

#endif  // QUADMINE_TESTS_PROGRAM_RUN_H_
