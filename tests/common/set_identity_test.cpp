#include "common/set_identity.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// The identities of sets written before pieces could be given in parts stay
// what they were: a set keeps its identity whatever version reads it.
TEST(SetFingerprintTest, IdentitiesOfWholePiecesAreUnchanged) {
  SetFingerprint fingerprint;
  for (const char* piece : {"1 2 3 4\n5 6 7 8\n", "counts.txt", "", "abcdefgh"}) fingerprint.add(piece);
  EXPECT_EQ(fingerprint.identity(), "0589c7f78c75183166a7276a73dcc283");
}

// A base read block by block, in blocks of any size, gets the fingerprint of
// its whole bytes; another byte or another length gives another one.
TEST(SetFingerprintTest, PartsOfAPieceDoNotCount) {
  std::mt19937 random(7);
  std::string base;
  for (int i = 0; i < 1000; ++i) base += std::to_string(random() % 1000) + " 2 3 4\n";
  const std::string whole = base_fingerprint(base);
  for (const size_t most : {size_t{1}, size_t{3}, size_t{7}, size_t{8}, size_t{9}, size_t{64}, size_t{4096}}) {
    SetFingerprint parts;
    for (size_t at = 0; at < base.size();) {
      const size_t length = std::min(base.size() - at, 1 + random() % most);
      parts.extend(std::string_view(base).substr(at, length));
      at += length;
    }
    parts.end_piece();
    EXPECT_EQ(parts.identity(), whole) << most;
  }
  EXPECT_TRUE(is_fingerprint_text(whole));
  EXPECT_NE(base_fingerprint(base + "\n"), whole);
  std::string changed = base;
  changed[base.size() / 2] ^= 1;
  EXPECT_NE(base_fingerprint(changed), whole);
  EXPECT_NE(base_fingerprint(""), base_fingerprint(std::string(1, '\0')));
}

}  // namespace
