#include "run_common/terminal.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "common/interruption.h"

void wait_for_key() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  if (tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  remember_terminal(saved);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key[64];
  while (::read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
  }
  // The rest of a multi-byte key arrives together with its first byte;
  // whatever is still pending a tenth of a second later belongs to it too.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  while (::read(STDIN_FILENO, key, sizeof key) > 0) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  forget_terminal();
}
