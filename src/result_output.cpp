/*
 * Writes tri-concepts as text records to a result file, and prints the closing messages of a run.
 * format_record and write_result_file share append_record, so a concept has the same text in both.
 * The file is built under a temporary name and renamed over the target only once complete, so a
 * failure throws UserError and leaves an earlier result in place.
 */
#include "result_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "text.h"

namespace {

// Records are formatted into a buffer of this size before each write.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

void append_set(std::string& out, const IdSet& set) {
  // An int32_t takes at most 11 characters, so to_chars cannot run out of room. The separator
  // follows the last id too: ids 1 and 2 give "1, 2, ".
  char digits[16];
  for (int32_t id : set) {
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
    (void)ec;
    out.append(digits, end);
    out.append(", ");
  }
}

void append_record(std::string& out, const TriConcept& c) {
  out.append("\nU = {");
  append_set(out, c.U);
  out.append("},  T = {");
  append_set(out, c.T);
  out.append("},  R = {");
  append_set(out, c.R);
  out.append("},  D = {");
  append_set(out, c.D);
  out.append("}");
}

[[noreturn]] void write_failed(const std::string& path, int error) {
  throw UserError("\nERROR : Ecriture du resultat \"" + path + "\" impossible (" +
                  std::strerror(error) + ")...\n");
}

bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // write may accept only part of the bytes, so the loop goes on from where it stopped. On
    // failure errno is left for the caller.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string format_record(const TriConcept& c) {
  std::string out;
  append_record(out, c);
  return out;
}

void write_result_file(const std::string& path, const std::vector<TriConcept>& concepts) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // Same directory as the target, because rename cannot cross file systems.
  std::string temporary = directory + ".quadri_concepts.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) write_failed(path, errno);

  // mkstemp creates the file private; give it the permissions a plain
  // creation would have, since it replaces the result file.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the former value is put back at once. With a mask of
  // 022 the file gets 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  std::string buffer;
  buffer.reserve(kWriteBuffer + 4096);
  bool ok = true;
  for (const TriConcept& c : concepts) {
    append_record(buffer, c);
    if (buffer.size() >= kWriteBuffer) {
      ok = write_all(fd, buffer);
      buffer.clear();
      if (!ok) break;
    }
  }
  if (ok) ok = write_all(fd, buffer);
  // Saved before later calls can overwrite errno; it counts only when ok is false.
  int error = errno;
  // EINVAL means the descriptor does not support syncing, which is not a lost write.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) {
    ok = false;
    error = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    write_failed(path, error);
  }
}

void print_summary(float total_seconds, int written) {
  std::printf("\n\n\nTime : ");
  std::fflush(stdout);
  print_seconds(total_seconds);
  std::printf(" secondes");
  print_text(localized("\n\n**********Nombre de tri-concepts fréquents extraits =  "));
  std::printf("%d \n-----------------------------------\n", written);
  std::printf("\n\n**********Nombre de tri-concepts FAUX =  %d \n-----------------------------------\n", 0);
  print_text(localized("\n\n**********Nombre de tri-sets fréquents =  "));
  std::printf("%d \n-----------------------------------\n", 0);
  std::printf("\n\t\tAppuyez sur une touche pour MoveOn");
  std::printf("\n\t\tAppuyez sur une touche pour MoveOn");
  std::fflush(stdout);
}

void wait_for_key() {
  // Input from a pipe or a file returns at once, so scripted runs do not wait.
  if (!isatty(STDIN_FILENO)) return;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Without ICANON a key arrives without Enter; without ECHO it is not shown.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // The terminal would otherwise keep these settings after the program ends.
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
