/*
 * Merges a stream's error flag and the result of its close into one verdict, reported at most
 * once.
 */
#include "utilities/historical_files.h"

#include <cerrno>
#include <cstring>

void report_file_failure(const char* what, const char* file, int error) {
  std::printf("\nERROR : %s du fichier \"%s\" impossible (%s)...\n", what, file, std::strerror(error));
  std::fflush(stdout);
}

bool close_written(std::FILE* out, const char* name) {
  bool written = std::ferror(out) == 0;
  int error = written ? 0 : errno;
  // fclose flushes what is still buffered, so a full disk may first show here.
  if (std::fclose(out) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) report_file_failure("Ecriture", name, error);
  return written;
}
