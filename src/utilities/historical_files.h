#ifndef QUADMINE_UTILITIES_HISTORICAL_FILES_H_
#define QUADMINE_UTILITIES_HISTORICAL_FILES_H_

// The utilities' files as the historical system writes them: in place, at
// a fixed name of the working directory, created or emptied, each failure
// one French line on standard output rather than an exception. This is
// their contract (a caller may hold a file open, or read what a failed run
// wrote so far), so they do not go through the programs' atomic writer
// (common/atomic_write.h), which leaves the old file on a failure.

#include <cstdio>

// Prints "\nERROR : WHAT du fichier \"FILE\" impossible (CAUSE)...\n", CAUSE
// being strerror(error), and flushes standard output.
void report_file_failure(const char* what, const char* file, int error);

// Closes `out`, written as the file `name`; false, with the failure
// reported ("Ecriture"), when a write or the close failed.
bool close_written(std::FILE* out, const char* name);

#endif  // QUADMINE_UTILITIES_HISTORICAL_FILES_H_
