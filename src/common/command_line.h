#ifndef QUADMINE_COMMAND_LINE_H_
#define QUADMINE_COMMAND_LINE_H_

#include <cstdint>

// Checks the command line `quadmine BASE MINSUPP_U MINSUPP_T MINSUPP_R
// MINSUPP_D`: opens the base into fp (read-only), sets nom_base and stores
// the four thresholds. Checks run in that order and stop at the first
// failure, which prints its message and the usage text and returns false.
// A base that cannot be opened or read (missing, a directory, no read right)
// and a threshold that is not a number from 1 to 2^31-1 are failures.
bool check_input(char** argv, int argc);

// Prints the usage text on standard output.
void errors_input_line();

// Reads a threshold the way atol does ("2abc" is 2, "+4" is 4, "abc" is 0).
// Returns false when the value lies outside the signed 32-bit range, where
// atol's result would wrap.
bool parse_threshold(const char* text, int32_t& value);

#endif  // QUADMINE_COMMAND_LINE_H_
