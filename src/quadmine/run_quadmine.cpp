#include "quadmine/run_quadmine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include "closed/closed_run.h"
#include "common/command_line.h"
#include "common/interruption.h"
#include "common/text.h"

namespace {

// Standard output is checked once at the end: a run whose messages were
// lost (a full disk, a closed pipe) must not end with status 0.
int checked_exit(int status) {
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
    std::fprintf(stderr, "\nERROR : Ecriture sur la sortie standard impossible (%s)...\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
  }
  return status;
}

}  // namespace

int run_quadmine(int argc, char** argv, const Pipeline& pipeline) {
  const float start = clock_ms();
  install_interruption_handlers();
  detect_console_charset();
  RunRequest request;
  switch (check_input(argv, argc, request)) {
    case CommandLineOutcome::kDone:
      return checked_exit(0);
    case CommandLineOutcome::kError:
      return checked_exit(1);
    case CommandLineOutcome::kRun:
      break;
  }
  int status = 0;
  try {
    if (request.closed) {
      run_closed(request);
    } else {
      run_default(request, pipeline, start);
    }
  } catch (const UserError& error) {
    print_text(error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    print_text("\nERROR : Memoire insuffisante pour cette base...\n");
    status = 1;
  }
  std::fclose(request.base);
  return checked_exit(status);
}
