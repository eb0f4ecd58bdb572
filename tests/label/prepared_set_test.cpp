/*
 * Writes small prepared sets into temporary directories and checks what read_prepared_set makes of
 * them: a set whose files agree on one identity is read, and one whose files disagree is refused
 * with a UserError. The helpers build on each other, description and dictionary giving the text
 * that write_set puts on disk, and a test then overwrites or removes single files to set up its
 * fault. Refusals are compared with the message itself, so wording, paths and the trailing newline
 * are part of what is fixed here. Two tests need no files: one gives parse_set_description its
 * text directly, the other covers the fingerprint and the label form of an identity.
 */
#include "label/prepared_set.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/set_identity.h"
#include "prepared_set/description.h"
#include "prepared_set/set_files.h"
#include "temp_dir.h"

namespace {

// Both have the shape of a real identity, 32 lowercase hex digits; a value of another shape would
// be refused for its form before any comparison of sets.
const std::string kFirst = "0123456789abcdef0123456789abcdef";
const std::string kSecond = "fedcba9876543210fedcba9876543210";

// A prepare.json of `identity` (none: as written before identities).
std::string description(const std::optional<std::string>& identity) {
  // The object is left open here, so that the "set" key can be added before the closing brace.
  // Without an identity the key is absent, not null.
  std::string text = R"({"format": 1, "columns": {"users": "who", "tags": "what", )"
                     R"("resources": "where", "values": "when"})";
  if (identity) text += R"(, "set": ")" + *identity + "\"";
  return text + "}\n";
}

// A dictionary of one label, carrying `identity` in its first line when given.
std::string dictionary(size_t k, const std::optional<std::string>& identity,
                       const std::string& label) {
  std::string text;
  // The third dictionary, resources.dict, has its label last on the line, the others have it
  // first. In both layouts the identity entry has 0 in all three numbers and the label carries a
  // 1, the id by which the tests find it.
  if (k == 2) {
    if (identity) text += "- 0 0 0 " + identity_entry_label(*identity) + "\n";
    return text + "- 0 0 1 " + label + "\n";
  }
  if (identity) text += identity_entry_label(*identity) + " 0 0 0 -\n";
  return text + label + " 0 1 0 -\n";
}

// Writes a set into `directory`: prepare.json of `description_identity`
// (not written when `with_description` is false), and the four
// dictionaries of the identities given.
void write_set(const std::string& directory, bool with_description,
               const std::optional<std::string>& description_identity,
               const std::array<std::optional<std::string>, 4>& identities) {
  std::filesystem::create_directories(directory);
  if (with_description) write_file(directory + "/prepare.json", description(description_identity));
  for (size_t k = 0; k < 4; ++k) {
    // Each dictionary gets a label of its own, label0 to label3, so that reading one in the place
    // of another would show.
    write_file(directory + "/" + kDictionaryFiles[k], dictionary(k, identities[k], "label" + std::to_string(k)));
  }
  // One tuple, of id 1 in each dimension, which is the id of the single label in each dictionary.
  // The file carries no identity, so it fits whichever identities the other files are given.
  write_file(directory + "/base.txt", "1 1 1 1\n");
}

// Which dictionaries to read, in the order of kDictionaryFiles.
constexpr std::array<bool, 4> kAll = {true, true, true, true};

TEST(PreparedSetTest, ReadsAWholeSetWithoutItsIdentityEntries) {
  TempDir scratch;
  const std::string directory = scratch / "set";
  write_set(directory, true, kFirst, {kFirst, kFirst, kFirst, kFirst});
  // The directory holds the identity five times, once in prepare.json and once in each dictionary,
  // and the set reports it once.
  const PreparedSet set = read_prepared_set(directory, kAll);
  EXPECT_EQ(set.identity, kFirst);
  ASSERT_TRUE(set.names);
  EXPECT_EQ((*set.names)[0], "who");
  for (size_t k = 0; k < 4; ++k) {
    ASSERT_TRUE(set.dictionaries[k]);
    // The file has two lines, the identity entry and the label, but only the label may count. An
    // identity taken for a label would give a size of 2 and an answer for id 0.
    EXPECT_EQ(set.dictionaries[k]->size(), 1u) << "the identity is not a label";
    EXPECT_EQ(set.dictionaries[k]->identity(), kFirst);
    EXPECT_EQ(*set.dictionaries[k]->find(1), "label" + std::to_string(k));
    EXPECT_EQ(set.dictionaries[k]->find(0), nullptr);
  }
  ASSERT_TRUE(set.base);
  EXPECT_EQ(set.files.size(), 6u) << "prepare.json, four dictionaries and base.txt";
}

// Sets written before identities, and directories of dictionaries alone,
// are read as they always were; only what is asked for is read.
TEST(PreparedSetTest, SetsWithoutIdentitiesStillRead) {
  TempDir scratch;
  write_set(scratch / "old", true, std::nullopt, {std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  EXPECT_EQ(read_prepared_set(scratch / "old", kAll).identity, std::nullopt);
  // Without prepare.json the identity has to come from the dictionaries, and there are no column
  // names to report.
  write_set(scratch / "bare", false, std::nullopt, {kSecond, kSecond, kSecond, kSecond});
  const PreparedSet bare = read_prepared_set(scratch / "bare", kAll);
  EXPECT_EQ(bare.identity, kSecond);
  EXPECT_FALSE(bare.names);
  // An unrequested dictionary stays unset even though its file is in the directory.
  const PreparedSet some = read_prepared_set(scratch / "old", {false, true, false, false});
  EXPECT_FALSE(some.dictionaries[0]);
  EXPECT_TRUE(some.dictionaries[1]);
}

// Files of two runs in one directory are refused, naming the file that
// differs from the first and both identities.
TEST(PreparedSetTest, FilesOfTwoSetsAreRefused) {
  struct Case {
    bool with_description;
    std::optional<std::string> description_identity;
    std::array<std::optional<std::string>, 4> identities;
    std::string odd;    // the file that differs
    std::string first;  // the file it is compared with
    std::string seen, expected;
  };
  // The first file read sets what the rest must match: prepare.json if there is one, otherwise
  // users.dict. Having no identity is a value to match as well, so a dictionary without one is
  // refused after a description with one, and the reverse. In the third case all four dictionaries
  // differ from prepare.json, and users.dict is named because it is read first.
  const Case cases[] = {
      {true, kFirst, {kFirst, kSecond, kFirst, kFirst}, "tags.dict", "prepare.json",
       "set " + kSecond, "set " + kFirst},
      {true, kFirst, {kFirst, kFirst, kFirst, std::nullopt}, "values.dict", "prepare.json",
       "no set identity", "set " + kFirst},
      {true, std::nullopt, {kFirst, kFirst, kFirst, kFirst}, "users.dict", "prepare.json",
       "set " + kFirst, "no set identity"},
      {false, std::nullopt, {kFirst, kFirst, kSecond, kFirst}, "resources.dict", "users.dict",
       "set " + kSecond, "set " + kFirst},
  };
  for (const Case& c : cases) {
    // A new directory for each case: the last one writes no prepare.json, and one left from an
    // earlier case would be read in its place.
    TempDir scratch;
    const std::string directory = scratch / "set";
    write_set(directory, c.with_description, c.description_identity, c.identities);
    try {
      read_prepared_set(directory, kAll);
      // Records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.odd << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()),
                "quadmine-label: " + directory + "/" + c.odd + " is not of the same prepared set as " +
                    directory + "/" + c.first + " (" + c.seen + ", not " + c.expected +
                    "): the directory holds files of two runs of quadmine-prepare; prepare it "
                    "again\n");
    }
  }
}

// The time grain that quadmine-prepare --time records, for readers that give
// the values as periods; null and a set without one give none.
TEST(PreparedSetTest, TimeGrainIsRead) {
  const std::string columns = R"("columns": {"users": "a", "tags": "b", "resources": "c", "values": "d"})";
  EXPECT_EQ(parse_set_description(R"({"format": 1, )" + columns + R"(, "time": "week"})", "p").time, "week");
  EXPECT_EQ(parse_set_description(R"({"format": 1, )" + columns + R"(, "time": null})", "p").time, std::nullopt);
  EXPECT_EQ(parse_set_description(R"({"format": 1, )" + columns + "}", "p").time, std::nullopt);
  // A grain of the wrong type is an error, not taken as absent like null.
  EXPECT_THROW(parse_set_description(R"({"format": 1, )" + columns + R"(, "time": 3})", "p"), UserError);
}

// counts.txt is read with the set: its records, its identity checked as
// the other files' (a set without it has no counts, and reads as before).
TEST(PreparedSetTest, CountsAreReadAndMustBeOfTheSet) {
  TempDir scratch;
  const std::string directory = scratch / "set";
  write_set(directory, true, kFirst, {kFirst, kFirst, kFirst, kFirst});
  // No counts.txt has been written yet; its absence is no error and leaves counts unset.
  EXPECT_FALSE(read_prepared_set(directory, kAll).counts);
  // The identity stands alone on the first line here, without the numbers of a dictionary entry.
  // In the record, four ids are followed by the number of rows, 3.
  write_file(directory + "/counts.txt", identity_entry_label(kFirst) + "\n1 1 1 1 3\n");
  const PreparedSet set = read_prepared_set(directory, kAll);
  ASSERT_TRUE(set.counts);
  ASSERT_EQ(set.counts->size(), 1u);
  EXPECT_EQ((*set.counts)[0].rows, 3u);
  EXPECT_EQ(set.files.size(), 7u) << "counts.txt among the files read";
  // Only counts.txt changes, so the refusal can come from nothing but its identity.
  write_file(directory + "/counts.txt", identity_entry_label(kSecond) + "\n1 1 1 1 3\n");
  try {
    read_prepared_set(directory, kAll);
    ADD_FAILURE() << "counts of another set accepted";
  } catch (const UserError& error) {
    EXPECT_NE(std::string(error.what()).find("/counts.txt is not of the same prepared set as"), std::string::npos)
        << error.what();
  }
}

TEST(PreparedSetTest, BadDescriptionsAndMissingFilesAreNamed) {
  TempDir scratch;
  const std::string directory = scratch / "set";
  write_set(directory, true, kFirst, {kFirst, kFirst, kFirst, kFirst});
  // Only the description is spoiled, the dictionaries still agree. The value "xyz" is a string but
  // not 32 hex digits, and is refused for its form before it is compared with anything.
  write_file(directory + "/prepare.json",
             R"({"format": 1, "columns": {"users": "a", "tags": "b", "resources": "c", "values": "d"}, "set": "xyz"})");
  try {
    read_prepared_set(directory, kAll);
    ADD_FAILURE() << "accepted";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), "quadmine-label: " + directory +
                                             "/prepare.json: a \"set\" that is not a set identity, "
                                             "not as quadmine-prepare writes it\n");
  }
  // The bad description has to go as well, or it would be refused again. A directory without one
  // is valid, so the read gets as far as the missing dictionary.
  std::filesystem::remove(directory + "/prepare.json");
  std::filesystem::remove(directory + "/tags.dict");
  try {
    read_prepared_set(directory, kAll);
    ADD_FAILURE() << "accepted";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), "quadmine-label: cannot read dictionary " + directory +
                                             "/tags.dict: No such file or directory\n");
  }
}

TEST(SetIdentityTest, FingerprintsTellPiecesApart) {
  // Starts a new fingerprint on each call, so that equal pieces must give equal identities. The
  // views may point into temporary strings, which live until the whole calling expression ends.
  const auto identity_of = [](std::initializer_list<std::string_view> pieces) {
    SetFingerprint fingerprint;
    for (const std::string_view piece : pieces) fingerprint.add(piece);
    return fingerprint.identity();
  };
  const std::string base = identity_of({"1 1 1 1\n", "ann", "bob"});
  EXPECT_EQ(base.size(), 32u);
  EXPECT_EQ(base, identity_of({"1 1 1 1\n", "ann", "bob"}));
  // The bytes are the same when joined; only the boundary between the pieces differs. In the next
  // check an empty piece at the end must count too.
  EXPECT_NE(base, identity_of({"1 1 1 1\n", "annbob"}));
  EXPECT_NE(base, identity_of({"1 1 1 1\n", "ann", "bob", ""}));
  EXPECT_NE(base, identity_of({"1 1 1 2\n", "ann", "bob"}));
  // Pieces of 64 bytes that differ in the last one only, so a long piece must be taken in to its
  // end.
  EXPECT_NE(identity_of({std::string(64, 'a')}), identity_of({std::string(63, 'a') + "b"}));
  EXPECT_EQ(identity_of_entry_label(identity_entry_label(base)), base);
  // Near misses of an entry label: 31 digits, 33 digits, 32 characters that are not hex digits,
  // and another prefix. Each must count as an ordinary label, not as an identity.
  for (const std::string& label : {"quadmine-set:" + base.substr(1), "quadmine-set:" + base + "0",
                                  "quadmine-set:" + std::string(32, 'G'), "set:" + base}) {
    EXPECT_EQ(identity_of_entry_label(label), std::nullopt) << label;
  }
}

// counts.txt is read under the same line length limit as the dictionaries.
TEST(PreparedSetTest, ALongLineOfTheCountsIsRefusedAtTheLimit) {
  TempDir scratch;
  const std::string directory = scratch / "set";
  write_set(directory, false, std::nullopt, {kFirst, kFirst, kFirst, kFirst});
  write_file(directory + "/counts.txt",
             identity_entry_label(kFirst) + "\n1 1 1 1 " + std::string(80, '1') + "\n");
  try {
    read_prepared_set(directory, kAll, 60);
    ADD_FAILURE() << "a line of 88 bytes read under a limit of 60";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), "quadmine-label: " + directory +
                                             "/counts.txt:2: line longer than 60 bytes "
                                             "(--max-line-length raises the limit)\n");
  }
}

}  // namespace
