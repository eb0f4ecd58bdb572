// The candidates of a sharded summary read back from a result file: what
// is read, and each refusal naming the file and the line.

#include "quadmine/candidates.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "temp_dir.h"

namespace {

using quadmine_closed::MinimumSizes;
using quadmine_closed::read_candidates;
using quadmine_closed::StoredConcepts;

TEST(CandidatesTest, ReadsTheConceptsOfAResultFile) {
  TempDir dir;
  write_file(dir / "parts.txt",
             "\nU = {2, 1, },  T = {7, },  R = {9, },  D = {4, },  N = 1"
             "\nU = {3, },  T = {8, 6, },  R = {9, },  D = {4, }");
  StoredConcepts read;
  // False means the file is whole; the trailing "# partial result" line of the second file below
  // turns it to true, and its concept is still read.
  EXPECT_FALSE(read_candidates(dir / "parts.txt", MinimumSizes{}, &read));
  ASSERT_EQ(read.size(), 2u);
  // set(concept, dimension) counts both from 0 and comes back ascending: the file's U = {2, 1, }
  // reads as {1, 2}, and the second concept's T = {8, 6, } as {6, 8}.
  EXPECT_EQ(std::vector<int32_t>(read.set(0, 0).begin(), read.set(0, 0).end()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(std::vector<int32_t>(read.set(1, 1).begin(), read.set(1, 1).end()), (std::vector<int32_t>{6, 8}));
  // The count comes from the optional ",  N = 1" tail; a record without one reads as 0.
  EXPECT_EQ(read.absent(0), 1u);
  EXPECT_EQ(read.absent(1), 0u);

  write_file(dir / "partial.txt", "\nU = {3, },  T = {8, },  R = {9, },  D = {4, }\n# partial result: stopped");
  StoredConcepts part;
  EXPECT_TRUE(read_candidates(dir / "partial.txt", MinimumSizes{}, &part));
  EXPECT_EQ(part.size(), 1u);
}

TEST(CandidatesTest, RefusalsNameTheFileAndTheLine) {
  TempDir dir;
  const struct {
    std::string content;  // empty: no file
    MinimumSizes minimum;
    std::string said;
  } cases[] = {
      {"", {}, "No such file"},
      {"\nU = {1, },  T = {2, },  R = {3, }", {}, "not a result file: line 2: expected ',  D = {' at column 34"},
      {"\nU = {1, },  T = {2, },  R = {3, },  D = {4, }\nU = {1, 1, },  T = {2, },  R = {3, },  D = {4, }", {},
       "line 3: an identifier comes twice in one set"},
      {"\nU = {1, },  T = {2, },  R = {3, },  D = {4, }", {2, 1, 1, 1}, "line 2: a concept below the minimum sizes"},
  };
  for (const auto& c : cases) {
    const std::string path = dir / "result.txt";
    // All cases share one path, so the empty case finds no file wherever it stands in the table.
    std::filesystem::remove(path);
    if (!c.content.empty()) write_file(path, c.content);
    StoredConcepts read;
    try {
      read_candidates(path, c.minimum, &read);
      // Reached only when nothing was thrown; it is not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.said << ": accepted";
    } catch (const UserError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("--candidates " + path + ": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
    }
  }
}

}  // namespace
