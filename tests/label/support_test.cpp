/*
 * Checks how counts.txt text is parsed or refused, then compares SupportIndex with answers found
 * by brute force. The parsing cases pass text from memory through InputFile, with a name that the
 * error messages repeat. The index cases build distinct counted records and four code sets, work
 * out the expected totals and absent tuples by direct search, and hold support() and missing() to
 * them.
 */
#include "label/support.h"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "common/error.h"
#include "label/input_file.h"

namespace {

constexpr const char* kIdentity = "quadmine-set:0123456789abcdef0123456789abcdef\n";

// counts.txt as quadmine-prepare writes it is read whole; anything else
// names the file, the line and what is wrong.
TEST(SupportTest, CountsFileIsReadOrRefusedWithItsLine) {
  {
    // The second record covers the edges: a negative code, and 2^64 - 1, the largest count a
    // uint64_t holds.
    InputFile input = InputFile::from_text(std::string(kIdentity) + "1 2 3 4 5\n-1 2 3 4 18446744073709551615\n", "counts.txt");
    const CountsFile counts = read_counts(input);
    ASSERT_EQ(counts.identity, "0123456789abcdef0123456789abcdef");
    ASSERT_EQ(counts.records.size(), 2u);
    EXPECT_EQ(counts.records[0].codes, (CodeTuple{1, 2, 3, 4}));
    EXPECT_EQ(counts.records[1].rows, UINT64_MAX);
  }
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"", "counts.txt: empty"},
      {"1 2 3 4 5\n", "counts.txt:1: no set identity in the first line"},
      {"quadmine-set:xyz\n", "not as quadmine-prepare writes counts.txt"},
      {"@1 2 3 4\n", "counts.txt:2: a line is four codes and a count"},
      {"@1 2 3\t4 5 6\n", "counts.txt:2: a count is a whole number"},
      {"@1 2 3 4 x\n", "counts.txt:2: a count is a whole number"},
      {"@1 2 3 4 0\n", "counts.txt:2: a count is at least 1"},
      {"@1 2 3 4 99999999999999999999\n", "counts.txt:2: a count is a whole number"},
      {"@1 2 3 99999999999 1\n", "counts.txt:2: a line is four codes and a count"},
      {"@1 2 3 4 1\n1 2 3 4 2\n", "counts.txt: a record is given twice"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    std::string text = r.text;
    if (!text.empty() && text[0] == '@') text = std::string(kIdentity) + text.substr(1);
    InputFile input = InputFile::from_text(text, "counts.txt");
    try {
      read_counts(input);
      ADD_FAILURE() << "accepted";
    } catch (const UserError& error) {
      EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos) << error.what();
    }
  }
}

// Support and missing tuples against a plain walk over every record, on
// random bases and boxes.
TEST(SupportTest, SupportAndMissingAgreeWithAPlainWalk) {
  // The fixed seed gives the same draws on every run, so a failing round can be repeated.
  std::mt19937 random(3);
  for (int round = 0; round < 50; ++round) {
    std::set<CodeTuple> distinct;
    std::vector<CountedRecord> records;
    // Codes run from 0 to span - 1, with span cycling through 2 to 6. A span of 2 allows only 16
    // tuples, so 60 draws repeat many; a span of 6 allows 1296, so most are absent.
    const uint32_t span = 2 + static_cast<uint32_t>(round % 5);
    for (int i = 0; i < 60; ++i) {
      const CodeTuple codes{static_cast<int32_t>(random() % span), static_cast<int32_t>(random() % span),
                            static_cast<int32_t>(random() % span), static_cast<int32_t>(random() % span)};
      // A tuple drawn again is dropped, so each has one record, with 1 to 5 rows.
      if (distinct.insert(codes).second) records.push_back({codes, 1 + random() % 5});
    }
    std::array<std::vector<int32_t>, 4> box;
    for (auto& set : box) {
      for (int32_t c = 0; c < static_cast<int32_t>(span); ++c) {
        // A set may stay empty; then no record is inside the box and no tuple is missing.
        if (random() % 2 == 0) set.push_back(c);
      }
    }
    uint64_t rows = 0, inside = 0;
    for (const CountedRecord& record : records) {
      bool in = true;
      for (size_t k = 0; k < 4; ++k) {
        in = in && std::find(box[k].begin(), box[k].end(), record.codes[k]) != box[k].end();
      }
      if (!in) continue;
      rows += record.rows;
      ++inside;
    }
    std::vector<CodeTuple> missing;
    // Codes ascend in each set, so this list is in lexicographic order, and the vector comparison
    // below requires missing() to return that order too.
    for (int32_t u : box[0]) for (int32_t t : box[1]) for (int32_t r : box[2]) for (int32_t v : box[3]) {
      if (distinct.count({u, t, r, v}) == 0) missing.push_back({u, t, r, v});
    }
    const SupportIndex index(records);
    const SupportIndex::Support found = index.support(box);
    EXPECT_EQ(found.rows, rows);
    EXPECT_EQ(found.records, inside);
    EXPECT_EQ(index.missing(box, UINT64_MAX), missing);
    // With a limit of 1, missing() must give the first absent tuple, not just any; the guard keeps
    // missing[0] valid.
    if (!missing.empty()) {
      EXPECT_EQ(index.missing(box, 1), std::vector<CodeTuple>{missing[0]});
    }
  }
}

}  // namespace
