#ifndef QUADMINE_COMMON_STANDARD_OUTPUT_H_
#define QUADMINE_COMMON_STANDARD_OUTPUT_H_

// Standard output whose failures are known with their cause. The C library
// only flags a stream once a write to it fails; by the time anyone looks,
// errno tells of some later call. A run whose messages are lost (a closed
// pipe, a full disk) must say why, and must not replace its result.

#include <string>

// Puts `stdout` behind a stream that writes to descriptor 1 and keeps the
// errno of the first write that failed, buffered as the C library buffers
// standard output (by lines on a terminal, by blocks elsewhere, by lines
// when the caller asked for it). Call once, before anything is printed on
// standard output.
void watch_standard_output();

// Flushes standard output; 0 when every byte printed so far has reached it,
// otherwise the cause of the first failed write (EIO when the stream is not
// watched and only knows that one failed).
int standard_output_failure();

// The message of a failed standard output, in the process's language
// (process_language.h): "\nERROR: cannot write on standard output:
// <cause>\n", or in quadmine's default run the historical
// "\nERROR : Ecriture sur la sortie standard impossible (<cause>)...\n".
std::string standard_output_message(int cause);

#endif  // QUADMINE_COMMON_STANDARD_OUTPUT_H_
