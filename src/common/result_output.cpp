#include "common/result_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/text.h"

namespace {

// Records are formatted into a buffer of this size before each write.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

void append_set(std::string& out, const IdSet& set) {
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

namespace {

// Writes the records of `concepts` to `fd`; returns 0 or the errno of the
// first failed write.
int write_records(int fd, const std::vector<TriConcept>& concepts) {
  std::string buffer;
  buffer.reserve(kWriteBuffer + 4096);
  for (const TriConcept& c : concepts) {
    append_record(buffer, c);
    if (buffer.size() >= kWriteBuffer) {
      if (!write_all(fd, buffer)) return errno;
      buffer.clear();
    }
  }
  return write_all(fd, buffer) ? 0 : errno;
}

// The file the result replaces: a symbolic link is followed, so that a
// link to a result kept elsewhere is updated there rather than replaced by
// a plain file; a dangling link is replaced itself.
std::string replaced_file(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

// A result path that names a device or a pipe cannot be replaced: it is
// written in place, as any writer would, and its failures reported.
void write_in_place(const std::string& path, const std::string& shown,
                    const std::vector<TriConcept>& concepts) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) write_failed(shown, errno);
  int error = write_records(fd, concepts);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) write_failed(shown, error);
}

}  // namespace

void write_result_file(const std::string& path, const std::vector<TriConcept>& concepts) {
  const std::string target = replaced_file(path);
  struct stat info;
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    write_in_place(target, path, concepts);
    return;
  }

  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string temporary = directory + ".quadri_concepts.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) write_failed(path, errno);
  // Whatever ends this call early, no temporary file is left behind.
  struct TemporaryGuard {
    const std::string& name;
    bool armed = true;
    ~TemporaryGuard() {
      if (armed) ::unlink(name.c_str());
    }
  } guard{temporary};

  // mkstemp creates the file private; give it the permissions a plain
  // creation would have, since it replaces the result file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  int error = write_records(fd, concepts);
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) write_failed(path, error);
  guard.armed = false;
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
  if (!isatty(STDIN_FILENO)) return;
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
