/*
 * Pins down the text form of a result and the way a result file reaches its destination. The
 * format tests build text with append_record and the mark functions, feed it to parse_result_text
 * and compare records, marks or the fault found. The file tests drive ResultFile, whose records
 * reach the destination at commit and are dropped when the object goes out of scope before it. The
 * expected strings are exact to the byte, so a change of spacing, separator or message in the
 * writer or the reader shows up here.
 */
#include "common/result_format.h"
#include "common/set_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// The temporary lies beside its destination under a hidden name made from it, so counting that
// prefix in the directory tells whether one is pending.
int temporaries_in(const std::string& directory) { return static_cast<int>(names_starting(directory, ".quadri_concepts.").size()); }

// Writes `records` to `path` through the result file, as both modes do.
void write_records(const std::string& path, const std::vector<ResultConcept>& records) {
  // Both the constructor and commit may refuse the path, so callers that expect a UserError wrap
  // this whole function.
  ResultFile result(path);
  for (const ResultConcept& c : records) result.add(c.ids[0], c.ids[1], c.ids[2], c.ids[3]);
  result.commit();
}

// An absent count of 0 stands for a record without the N field: the writer leaves the field out
// and the reader refuses an explicit "N = 0".
ResultConcept record(std::vector<int32_t> u, std::vector<int32_t> t, std::vector<int32_t> r, std::vector<int32_t> d,
                     uint64_t absent = 0) {
  return ResultConcept{{std::move(u), std::move(t), std::move(r), std::move(d)}, absent};
}

// Ids go out in the order given, unsorted: {17, 3} stays {17, 3}. Each id is followed by a comma
// and a space, the last one too. The line end comes before a record, not after it, so a file
// starts with an empty line and its last record has no line end.
TEST(ResultFormatTest, RecordsKeepTheOrderGiven) {
  std::string out;
  const std::vector<int32_t> u{4, 9}, t{2}, r{17, 3}, d{INT32_MIN};
  append_record(out, u, t, r, d);
  // An empty set has nothing between its braces, not even the separator.
  append_record(out, {}, t, r, d);
  append_record(out, u, t, r, d, 12);
  EXPECT_EQ(out,
            "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {-2147483648, }"
            "\nU = {},  T = {2, },  R = {17, 3, },  D = {-2147483648, }"
            "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {-2147483648, },  N = 12");
}

// The round trip covers the ends of both number ranges, INT32_MIN and INT32_MAX for ids and
// UINT64_MAX for the absent count, and records with some or all sets empty.
TEST(ResultFormatTest, WhatIsWrittenReadsBackTheSame) {
  const std::vector<ResultConcept> records = {record({4, 9}, {2}, {17, 3}, {1}),
                                              record({INT32_MIN, 0}, {INT32_MAX}, {5}, {}),
                                              record({}, {}, {}, {}),
                                              record({1, 2}, {3}, {4}, {5, 6}, UINT64_MAX)};
  std::string text;
  for (const ResultConcept& c : records) append_record(text, c.ids[0], c.ids[1], c.ids[2], c.ids[3], c.absent);
  std::vector<ResultConcept> read;
  EXPECT_FALSE(parse_result_text(text, &read).has_value());
  // The loop below indexes both vectors by the same i, so a wrong count has to stop the test here.
  ASSERT_EQ(read.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(read[i].ids, records[i].ids) << i;
    EXPECT_EQ(read[i].absent, records[i].absent) << i;
  }
  read.clear();
  EXPECT_FALSE(parse_result_text("", &read).has_value()) << "an empty file holds no concept";
  EXPECT_TRUE(read.empty());
}

// A result that a limit stopped ends with the partial mark, which the one
// reader takes as the end of the records.
TEST(ResultFormatTest, ThePartialMarkEndsTheRecords) {
  std::string text;
  append_record(text, std::vector<int32_t>{1}, std::vector<int32_t>{2}, std::vector<int32_t>{3},
                std::vector<int32_t>{4}, 2);
  append_partial_mark(text, "stopped by --max-concepts 1");
  EXPECT_EQ(text, "\nU = {1, },  T = {2, },  R = {3, },  D = {4, },  N = 2\n# partial result: stopped by --max-concepts 1");
  // The second text has a mark and no record: a run may be stopped before its first concept, and
  // its file still has to read as valid.
  for (const std::string& content : {text, std::string("\n# partial result: stopped by --time-limit 1")}) {
    std::vector<ResultConcept> read;
    bool partial = false;
    EXPECT_FALSE(parse_result_text(content, &read, &partial).has_value()) << content;
    EXPECT_TRUE(partial) << content;
    EXPECT_EQ(read.size(), content == text ? 1u : 0u) << content;
  }
  std::vector<ResultConcept> read;
  // Starts as true so that the check below shows the parser clearing the flag, not just leaving it
  // alone.
  bool partial = true;
  EXPECT_FALSE(parse_result_text("\nU = {1, },  T = {2, },  R = {3, },  D = {4, }", &read, &partial).has_value());
  EXPECT_FALSE(partial);
  EXPECT_TRUE(is_partial_mark("# partial result: why"));
  EXPECT_FALSE(is_partial_mark("U = {1, },  T = {2, },  R = {3, },  D = {4, }"));
}

// A result of the exact mode names its base after the first empty line;
// results put together (the parts of a sharded run) name it once each.
TEST(ResultFormatTest, BaseMarksNameOneBase) {
  // The fingerprint is taken from the bytes of the base's text and written as 32 lowercase
  // hexadecimal digits, the one form the reader takes after the mark.
  const std::string base = base_fingerprint("1 2 3 4\n");
  std::string part;
  append_base_mark(part, base);
  EXPECT_EQ(part, "\n# base: " + base);
  append_record(part, std::vector<int32_t>{1}, std::vector<int32_t>{2}, std::vector<int32_t>{3},
                std::vector<int32_t>{4});
  // The second case repeats the whole part, mark included, as joining shards does: the same base
  // named twice is accepted and both records count. A base mark with no record, alone or followed
  // by the partial mark, is valid too.
  const struct {
    std::string text;
    size_t records;
    bool partial;
  } cases[] = {
      {part, 1, false},
      {part + part, 2, false},
      {"\n# base: " + base, 0, false},
      {"\n# base: " + base + "\n# partial result: stopped by --max-concepts 1", 0, true},
      {part + "\n# partial result: stopped by --max-concepts 1", 1, true},
  };
  for (const auto& c : cases) {
    std::vector<ResultConcept> read;
    bool partial = false;
    std::optional<std::string> named;
    EXPECT_FALSE(parse_result_text(c.text, &read, &partial, &named).has_value()) << c.text;
    EXPECT_EQ(read.size(), c.records) << c.text;
    EXPECT_EQ(partial, c.partial) << c.text;
    EXPECT_EQ(named, base) << c.text;
  }
  std::vector<ResultConcept> read;
  // Set beforehand so that the nullopt below proves the parser resets it. The null pointer in the
  // same call shows that the partial flag may be left out.
  std::optional<std::string> named = base;
  EXPECT_FALSE(parse_result_text("\nU = {1, },  T = {2, },  R = {3, },  D = {4, }", &read, nullptr, &named));
  EXPECT_EQ(named, std::nullopt) << "a result without a mark names no base";
  EXPECT_EQ(base_of_mark("# base: " + base), base);
  // A line counts as a base mark by its prefix alone, and its fingerprint is checked apart. That
  // lets the reader report a bad fingerprint as such, not as a broken record.
  EXPECT_EQ(base_of_mark("# base: x"), std::nullopt);
  EXPECT_TRUE(is_base_mark("# base: x"));
}

TEST(ResultFormatTest, FaultsNameTheLineAndWhatWasExpected) {
  // The record line is 45 characters long: 9 for the first set and 12 for each of the other three
  // with its separator. Hence text after it is reported at column 46, and the number after ",  N =
  // " at column 53.
  const std::string good = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }";
  // The numeric cases sit one past a limit: 2147483648 is INT32_MAX plus one and
  // 18446744073709551616 is UINT64_MAX plus one. Leading zeros and "-0" are refused as well, so a
  // number has one spelling.
  const struct {
    std::string text;
    int64_t line;
    std::string what;
  } cases[] = {
      {"U = {1, },  T = {2, },  R = {3, },  D = {4, }", 1, "expected an empty first line"},
      {"\n", 2, "expected 'U = {' at column 1"},
      {good + "\n", 3, "expected 'U = {' at column 1"},
      {good + good.substr(0, 10), 3, "expected ',  T = {' at column 10"},
      {"\nU = {1},  T = {2, },  R = {3, },  D = {4, }", 2, "expected ', ' after an id at column 7"},
      {"\nU = {1, }, T = {2, },  R = {3, },  D = {4, }", 2, "expected ',  T = {' at column 10"},
      {"\nU = {01, },  T = {2, },  R = {3, },  D = {4, }", 2, "expected an integer id or '}' at column 6"},
      {"\nU = {-0, },  T = {2, },  R = {3, },  D = {4, }", 2, "expected an integer id or '}' at column 6"},
      {"\nU = {2147483648, },  T = {2, },  R = {3, },  D = {4, }", 2,
       "expected an integer id or '}' at column 6"},
      {"\nU = {1, },  T = {2, },  R = {3, },  D = {4, } ", 2, "unexpected text after the record at column 46"},
      {"\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\r\n" + good.substr(1), 2,
       "unexpected text after the record at column 46"},
      {good + ",  N = 0", 2, "expected a positive number of absent tuples at column 53"},
      {good + ",  N = 07", 2, "expected a positive number of absent tuples at column 53"},
      {good + ",  N = 18446744073709551616", 2, "expected a positive number of absent tuples at column 53"},
      {good + ",  N = 3,", 2, "unexpected text after the record at column 54"},
      {good + ", N = 3", 2, "unexpected text after the record at column 46"},
      {good + "\n# partial result: stopped\n" + good.substr(1), 3, "the partial mark is not the last line"},
      {"\n# partial result: stopped\n", 2, "the partial mark is not the last line"},
      {good + "\n# partial result", 3, "expected 'U = {' at column 1"},
      {"\n# base: 0123" + good, 2, "expected a base fingerprint after '# base: '"},
      {"\n# base: " + std::string(32, 'A'), 2, "expected a base fingerprint after '# base: '"},
      {"\n# base: " + std::string(32, 'a') + " ", 2, "expected a base fingerprint after '# base: '"},
      {"\n# base: " + std::string(32, 'a') + good + "\n# base: " + std::string(32, 'b'), 4,
       "a base mark names another base (" + std::string(32, 'b') + ", not " + std::string(32, 'a') +
           "): results of two bases put together"},
      {"\n# base: " + std::string(32, 'a') + "\n", 3, "expected 'U = {' at column 1"},
  };
  for (const auto& c : cases) {
    std::vector<ResultConcept> read;
    const std::optional<ResultFormatFault> fault = parse_result_text(c.text, &read);
    // The checks below dereference the fault, so text accepted by mistake must end the test here.
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_EQ(fault->line, c.line) << c.text;
    EXPECT_EQ(fault->what, c.what) << c.text;
  }
}

// Leaving the scope without commit is how a failed or interrupted run ends: the temporary goes and
// the previous result stays as it was.
TEST(ResultFileTest, TemporaryFileExistsFromTheStartAndGoesWhenAbandoned) {
  TempDir dir;
  const std::string path = dir.write("quadri_concepts.txt", "previous");
  {
    ResultFile result(path);
    // The temporary is there before any record is added, so a directory that cannot be written is
    // found out at construction.
    EXPECT_EQ(temporaries_in(dir.path()), 1) << "the destination is tried before any mining";
    const std::vector<int32_t> one{1};
    result.add(one, one, one, one);
  }
  EXPECT_EQ(temporaries_in(dir.path()), 0);
  EXPECT_EQ(read_file(path), "previous");
}

TEST(ResultFileTest, WritesWholeFileAndReplacesTheOldOne) {
  TempDir dir;
  const std::string path = dir.write("quadri_concepts.txt", "old content");
  write_records(path, {record({5}, {6}, {7}, {8}), record({1, 2}, {3}, {4}, {5})});
  EXPECT_EQ(read_file(path),
            "\nU = {5, },  T = {6, },  R = {7, },  D = {8, }"
            "\nU = {1, 2, },  T = {3, },  R = {4, },  D = {5, }");
  // A commit without records still replaces the old file, leaving an empty one that reads back as
  // no concept.
  write_records(path, {});
  EXPECT_EQ(read_file(path), "");
}

TEST(ResultFileTest, RefusalsSpeakOfTheResult) {
  TempDir dir;
  // One path lies in a directory that does not exist, the other is itself a directory.
  const std::string cases[] = {"/nonexistent-dir-of-quadmine/quadri_concepts.txt", dir.path()};
  for (const std::string& path : cases) {
    try {
      write_records(path, {});
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      // Searching backwards from position 0 can match only there, so this is a prefix test. The
      // cause in parentheses is left open.
      EXPECT_EQ(std::string(error.what()).rfind("\nERROR : Ecriture du resultat \"" + path + "\" impossible (", 0), 0u)
          << error.what();
    }
  }
}

// The result would replace the base being read. The link has another path but leads to the same
// file, so comparing path strings would not be enough.
TEST(ResultFileTest, TheBaseItselfIsRefused) {
  TempDir dir;
  const std::string base = dir.write("base.txt", "1 2 3 4\n");
  const std::string link = dir / "link.txt";
  ASSERT_EQ(symlink(base.c_str(), link.c_str()), 0);
  // The base stays open through the checks, since the check takes the open stream to know which
  // file is being read.
  std::FILE* read = std::fopen(base.c_str(), "r");
  ASSERT_NE(read, nullptr);
  for (const std::string& path : {base, link}) {
    try {
      check_result_destination(path, read);
      ADD_FAILURE() << path << " accepted";
    } catch (const UserError& error) {
      EXPECT_EQ(std::string(error.what()),
                "\nERROR : Ecriture du resultat \"" + path + "\" impossible (c'est la base lue)...\n");
    }
  }
  // A destination that does not exist yet cannot be the base and is accepted.
  EXPECT_NO_THROW(check_result_destination(dir / "other.txt", read));
  std::fclose(read);
}

}  // namespace
