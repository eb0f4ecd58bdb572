/*
 * Replaces stdout with a stream whose callback writes to descriptor 1 and keeps the first errno.
 * The failure check flushes before it reads that errno, so bytes still buffered get their chance
 * to fail. If the stream cannot be made, stdout stays as it was and a failure is reported as EIO.
 */
#include "common/standard_output.h"

#include "common/process_language.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> first_failure{0};
bool watched = false;

ssize_t write_out(void*, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int none = 0;
      // The exchange succeeds only while the stored value is 0, so later failures cannot hide the
      // first cause.
      first_failure.compare_exchange_strong(none, errno);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void watch_standard_output() {
  if (watched) return;
  const cookie_io_functions_t functions{nullptr, write_out, nullptr, nullptr};
  std::FILE* stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  struct stat info;
  const std::size_t block =
      fstat(STDOUT_FILENO, &info) == 0 && info.st_blksize > 0 ? static_cast<std::size_t>(info.st_blksize) : BUFSIZ;
  const bool by_lines = isatty(STDOUT_FILENO) || __flbf(stdout) != 0;  // or as the caller set it
  setvbuf(stream, nullptr, by_lines ? _IOLBF : _IOFBF, block);
  // Text already buffered in the old stream must go out before the switch, or it would appear
  // after later output.
  std::fflush(stdout);
  stdout = stream;
  watched = true;
}

int standard_output_failure() {
  const bool flushed = std::fflush(stdout) == 0;
  if (const int cause = first_failure.load()) return cause;
  return flushed && !std::ferror(stdout) ? 0 : EIO;
}

std::string standard_output_message(int cause) {
  if (process_language() == ProcessLanguage::kEnglish) {
    return std::string("\nERROR: cannot write on standard output: ") + std::strerror(cause) + "\n";
  }
  return std::string("\nERROR : Ecriture sur la sortie standard impossible (") + std::strerror(cause) + ")...\n";
}
