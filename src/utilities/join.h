#ifndef QUADMINE_UTILITIES_JOIN_H_
#define QUADMINE_UTILITIES_JOIN_H_

// Joining a reference list of quadruples with a base of quadruples on their
// first three numbers: a dataset utility beside the miner, which a run of
// the miner never calls.

// The files of the join, in the working directory.
inline constexpr const char* kJoinBaseFile = "basemiaou.txt";
inline constexpr const char* kJoinReferenceFile = "metier19.txt";
inline constexpr const char* kJoinOutputFile = "xxxbasemiaousortie.txt";

// For each line of "metier19.txt" (the reference list), in file order, finds
// the first line of "basemiaou.txt" (the base) whose first three numbers are
// the reference line's, and writes the record "\n%d %d %d %d" to
// "xxxbasemiaousortie.txt": the reference line's first three numbers and the
// base line's fourth. A reference line without a partner is dropped; its
// fourth number plays no part. Identical reference lines each give their own
// record. Then prints "\nmiaou=%d" with the number of records written.
//
// Lines are read whole, whatever their length. Each begins with four
// integers separated by white space; what follows the fourth is ignored. A
// line that supplies fewer numbers keeps, for the missing ones, the values
// of the last line read from the same file (for the base, also from the scan
// for an earlier reference line); a number that no line has supplied yet
// matches nothing, and is written as 0.
//
// The output is created or emptied; the two inputs are opened read-only.
// The base is read again from its start for every reference line, up to the
// first partner, and never held in memory: the time grows with the product
// of the two lengths.
//
// Failure: when one of the three files cannot be opened, prints one message
// naming it (starting with "\nERROR : ") and returns without writing
// anything, neither records nor count. When the output cannot be written
// completely, prints a message naming it in place of the count.
void miaou();

#endif  // QUADMINE_UTILITIES_JOIN_H_
