#ifndef QUADMINE_COMMON_SET_IDENTITY_H_
#define QUADMINE_COMMON_SET_IDENTITY_H_

// The identity of a prepared set: what ties together the files that one
// run of quadmine-prepare writes, so that a reader can tell a whole set from
// files of two runs. It is a fingerprint of the set's content (base.txt and
// the labels of the four dictionaries, in code order), 32 lower-case hex
// digits, so the same records always give the same set, identity included.
// prepare.json records it under "set", and each dictionary carries it in
// its first line, an entry of code 0 (which no base of quadmine-prepare
// uses) labelled "quadmine-set:" and the identity; readers that do not know
// of it see one more label, of a code nothing asks for. Sets written before
// identities have none anywhere.
//
// The fingerprint of a base ties a result to the set it was mined from: it
// is the identity of a SetFingerprint of one piece, the base's bytes as
// they are stored (base_fingerprint). quadmine-prepare records the
// fingerprint of the base.txt it writes in prepare.json
// (prepared_set/description.h); the exact mode computes the fingerprint of
// the bytes it reads and writes it into its result (common/result_format.h);
// quadmine-label compares the two.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit fingerprint, built piece by piece (not cryptographic: it tells
// sets apart, it does not resist forgery). The pieces' bounds count: the
// same bytes cut otherwise give another fingerprint.
// A piece may also be given in parts (extend, then end_piece): the parts'
// bounds do not count, so a file read block by block gets the fingerprint
// of its whole bytes.
class SetFingerprint {
 public:
  // Adds one piece: extend(bytes), then end_piece().
  void add(std::string_view bytes);

  // Adds `bytes` to the piece being given.
  void extend(std::string_view bytes);

  // Ends the piece being given (an empty one when nothing was extended).
  void end_piece();

  // The identity of the pieces ended: 32 lower-case hex digits.
  std::string identity() const;

 private:
  void take_word(const char* bytes);

  uint64_t first_ = 0x243f6a8885a308d3u;
  uint64_t second_ = 0x13198a2e03707344u;
  uint64_t pieces_ = 0;
  // The piece being given: its length so far, and its last bytes that do
  // not fill a word yet.
  uint64_t piece_length_ = 0;
  char pending_[8] = {};
  size_t pending_length_ = 0;
};

// The fingerprint of a base whose bytes are `base`.
std::string base_fingerprint(std::string_view base);

// Whether `text` has the form of an identity or a fingerprint: 32 lower-case
// hex digits.
bool is_fingerprint_text(std::string_view text);

// The label of the entry that carries `identity` in a dictionary:
// "quadmine-set:" + identity.
std::string identity_entry_label(std::string_view identity);

// The identity that an entry label carries; nothing when `label` is not
// "quadmine-set:" followed by 32 lower-case hex digits.
std::optional<std::string> identity_of_entry_label(std::string_view label);

#endif  // QUADMINE_COMMON_SET_IDENTITY_H_
