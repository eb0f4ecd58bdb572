#ifndef QUADMINE_RUN_COMMON_TERMINAL_H_
#define QUADMINE_RUN_COMMON_TERMINAL_H_

// The key press a run ends with.

// Waits for one key press, taken at once without echo, when standard input
// and standard output are both a terminal and the process is in the
// terminal's foreground; returns at once otherwise (a pipe, a file, a
// redirected output, a background job), so batch runs never hang. A key that
// sends several bytes (an arrow, a function key) is consumed whole. The
// terminal's settings are restored on every path, an interrupting signal
// included (see interruption.h).
void wait_for_key();

#endif  // QUADMINE_RUN_COMMON_TERMINAL_H_
