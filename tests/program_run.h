#ifndef QUADMINE_TESTS_PROGRAM_RUN_H_
#define QUADMINE_TESTS_PROGRAM_RUN_H_

// Runs the built program the way a user would, in a directory of one's own,
// with no terminal on standard input.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

struct ProgramRun {
  int status = -1;     // exit status; -1 when the program did not exit normally
  std::string out;     // standard output and standard error together
  bool has_result = false;
  std::string result;  // quadri_concepts.txt, when present
};

inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program with `args` from `directory` through bash, started by
// `launcher`: a shell fragment that ends by exec'ing the program, e.g.
// "ulimit -f 1; exec " or "exec setpriv ... ". The output is piped to a file
// by the calling shell, so limits, identities and permissions given to the
// program never stop its messages from being captured. A program killed by
// a signal shows as a status of 128 or more.
inline ProgramRun run_program_in(const std::string& directory, const std::string& output_file,
                                 const std::string& args, const std::string& launcher = "exec ") {
  const std::string script = "set -o pipefail; cd " + shell_quoted(directory) +
                             " && export LC_ALL=C && ( " + launcher +
                             shell_quoted(QUADMINE_BINARY) + " " + args +
                             " ) < /dev/null 2>&1 | cat > " + shell_quoted(output_file);
  const int raw = std::system(("bash -c " + shell_quoted(script)).c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(output_file);
  const std::string result = directory + "/quadri_concepts.txt";
  struct stat info;
  if (stat(result.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    run.has_result = true;
    run.result = read_file(result);
  }
  return run;
}

#endif  // QUADMINE_TESTS_PROGRAM_RUN_H_
