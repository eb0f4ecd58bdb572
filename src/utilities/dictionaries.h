#ifndef QUADMINE_UTILITIES_DICTIONARIES_H_
#define QUADMINE_UTILITIES_DICTIONARIES_H_

// Translating between numeric codes and text labels, either in the two
// dictionary files (tags through fpp2, urls through fpp) or in the code list
// ens_code_urls, and splitting label text into tokens. A run of the miner
// uses none of this; a caller opens the dictionaries (read mode suffices)
// and fills the code list itself.
//
// A dictionary line holds five fields separated by white space: a word,
// three integers, a word. The tag dictionary gives the tag in the first word
// and its code in the second integer; the url dictionary gives the code in
// the third integer and the url in the last word. Lines are read whole,
// whatever their length. A line that supplies fewer fields keeps, for the
// missing ones, the values of the previous line read by the same call; a
// field that no line of the call has supplied yet matches no key, so a blank
// or header first line never passes for an entry of code 0.

#include <cstdint>
#include <string>
#include <vector>

// Appends to `tokens`, in text order, every maximal run of characters of
// `text` that do not occur in `delimiters`. Tokens already in the list stay
// in front. No empty token is ever appended: a text that is empty or made of
// delimiters only adds nothing, and an empty delimiter set makes a non-empty
// text one token.
void Tokenize(const std::string& text, std::vector<std::string>& tokens,
              const std::string& delimiters);

// Returns the tag of the first line of the tag dictionary whose code is
// `code`, reading from the first line at every call. Returns "" when no line
// has the code or fpp2 is not open.
std::string avoir_letag_a_partir_du_code(int32_t code);

// Returns the code of the first line of the tag dictionary whose tag equals
// `tag` byte for byte (case counts), reading from the first line at every
// call. Returns 0 when no line has the tag, fpp2 is not open or `tag` is
// null; 0 is also a real code, which avoir_letag_a_partir_du_code can tell
// apart.
int32_t avoir_lecode_a_partir_du_tag(const char* tag);

// Returns the url of the next line of the url dictionary whose code is
// `code`. The search goes on from just after the line the previous call
// returned, so lookups made in file order never reread the file; it starts
// again from the first line only when a read has met the end of the file.
// Hence a code whose line lies before the current position is not found by
// that call, and a call after one that returned the last line fails unless
// that line had no line end.
// Failure: when no line is found, or fpp is not open, prints "no   %d" with
// the code (no line end) and returns "quibo"; the stream is then at its end,
// so the next call starts from the first line.
std::string avoir_lurl_a_partir_du_code(int32_t code);

// Returns the url of the first entry of ens_code_urls with this code; "" when
// there is none.
std::string get_url_by_code(int32_t code);

// Despite its name: true (1) when some entry of ens_code_urls has this code,
// false (0) when none has.
bool non_appartient_codeurl(int32_t code);

#endif  // QUADMINE_UTILITIES_DICTIONARIES_H_
