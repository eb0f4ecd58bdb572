#include "quadmine/run_quadmine.h"

#include <cstdio>
#include <new>

#include "quadmine/run.h"
#include "run_common/command_line.h"
#include "common/interruption.h"
#include "common/process_language.h"
#include "common/result_format.h"
#include "common/standard_output.h"
#include "run_common/text.h"

namespace {

// Standard output is checked once more at the end: a run whose messages
// were lost (a full disk, a closed pipe) must not end with status 0. Its
// message goes to standard error, the one place left to say it.
int checked_exit(int status) {
  if (const int cause = standard_output_failure()) {
    std::fputs(standard_output_message(cause).c_str(), stderr);
    return 1;
  }
  return status;
}

// Prints the message of a failed run where it can still be read: on
// standard output, unless standard output is what failed or holds the
// result (`to_stderr`). True when the failure of standard output has been
// told.
bool report(const std::string& message, bool to_stderr) {
  if (const int cause = standard_output_failure()) {
    std::fputs(standard_output_message(cause).c_str(), stderr);
    return true;
  }
  if (to_stderr) {
    std::fputs(message.c_str(), stderr);
  } else {
    print_text(message);
  }
  return false;
}

}  // namespace

int run_quadmine(int argc, char** argv, const Pipeline& pipeline) {
  const float start = clock_ms();
  // The historical words until the command line tells another mode.
  set_process_language(ProcessLanguage::kHistoricalFrench);
  install_interruption_handlers();
  watch_standard_output();
  detect_console_charset();
  CommandLine line;
  const CommandLineOutcome outcome = check_input(argv, argc, line);
  const bool english = line.request.closed || line.request.explore;
  // The exact mode, --explore and the answers of --help and --version (new
  // options all) speak English.
  if (english || outcome == CommandLineOutcome::kDone) set_process_language(ProcessLanguage::kEnglish);
  switch (outcome) {
    case CommandLineOutcome::kDone:
      return checked_exit(0);
    case CommandLineOutcome::kError:
      return checked_exit(1);
    case CommandLineOutcome::kRun:
      break;
  }
  int status = 0;
  bool told = false;
  const bool piped = writes_standard_output(line.request.output);
  try {
    if (!piped) check_result_destination(line.request.output, line.base, english);
    ProgramOutput output(line.request.output, english);
    run_mining(line.request, RunBase{line.base, line.base_name, nullptr}, output, pipeline, start);
    if (output.partial()) status = kPartialResultStatus;
  } catch (const UserError& error) {
    told = report(error.what(), piped);
    status = 1;
  } catch (const std::bad_alloc&) {
    told = report(english ? "\nERROR: not enough memory for this base\n"
                                                               : "\nERROR : Memoire insuffisante pour cette base...\n",
                  piped);
    status = 1;
  }
  std::fclose(line.base);
  return told ? status : checked_exit(status);
}
