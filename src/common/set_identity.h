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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The key of the identity in prepare.json.
inline constexpr const char* kSetIdentityKey = "set";

// A 128-bit fingerprint, built piece by piece (not cryptographic: it tells
// sets apart, it does not resist forgery). The pieces' bounds count: the
// same bytes cut otherwise give another fingerprint.
class SetFingerprint {
 public:
  // Adds one piece.
  void add(std::string_view bytes);

  // The identity of what was added: 32 lower-case hex digits.
  std::string identity() const;

 private:
  uint64_t first_ = 0x243f6a8885a308d3u;
  uint64_t second_ = 0x13198a2e03707344u;
  uint64_t pieces_ = 0;
};

// The label of the entry that carries `identity` in a dictionary:
// "quadmine-set:" + identity.
std::string identity_entry_label(std::string_view identity);

// The identity that an entry label carries; nothing when `label` is not
// "quadmine-set:" followed by 32 lower-case hex digits.
std::optional<std::string> identity_of_entry_label(std::string_view label);

#endif  // QUADMINE_COMMON_SET_IDENTITY_H_
