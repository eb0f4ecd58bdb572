/*
 * Checks how the loader turns text lines of user, tag, resource and value into concepts.
 * Consecutive lines with equal tag, resource and value form a run, whose distinct users are
 * gathered into a concept if they reach the minimum. Results are read from globals: ens_tc holds
 * the concepts and ijk the number of transactions. A malformed line must raise UserError, and
 * input whose groups are scattered gives a single warning on stderr.
 */
#include "pipeline/loader.h"

#include <gtest/gtest.h>

#include "run_common/text.h"
#include "pipeline/store.h"
#include "test_support.h"

namespace {
// Returns a copy of the global, so the result outlives the next load.
std::vector<TriConcept> loaded(const std::string& base, int32_t min_users) {
  load_base_text(base, {min_users, 1, 1, 1});
  return ens_tc;
}
}  // namespace

TEST(LoaderTest, GroupsRunsOfEqualTagResourceAndValue) {
  const std::string base = "1 5 6 7\n2 5 6 7\n3 8 6 7\n4 9 6 7\n";
  // Users 1 and 2 share 5 6 7 and reach the minimum of 2; the runs of users 3 and 4 have one user
  // and give nothing.
  EXPECT_EQ(loaded(base, 2), (std::vector{make_concept({1, 2}, {5}, {6}, {7})}));
  EXPECT_EQ(ijk, 4);
  // With a minimum of 1 the first line of a run already yields a concept, so {1} stands beside the
  // {1, 2} of the whole run.
  EXPECT_EQ(loaded(base, 1),
            (std::vector{make_concept({1}, {5}, {6}, {7}), make_concept({1, 2}, {5}, {6}, {7}),
                         make_concept({3}, {8}, {6}, {7}), make_concept({4}, {9}, {6}, {7})}));
  EXPECT_TRUE(loaded(base, 3).empty());
}

TEST(LoaderTest, RunBoundaries) {
  struct Case {
    const char* name;
    std::string base;
    int32_t min_users;
    std::vector<TriConcept> concepts;
    int32_t lines;
  } cases[] = {
      {"empty file", "", 1, {}, 0},
      {"one line, min 2", "1 2 3 4\n", 2, {}, 1},
      {"one line, min 1", "1 2 3 4", 1, {make_concept({1}, {2}, {3}, {4})}, 1},
      {"group at end without newline", "1 5 6 7\n2 5 6 7\n3 5 6 7", 2,
       {make_concept({1, 2, 3}, {5}, {6}, {7})}, 3},
      {"different fourth values", "1 5 6 7\n2 5 6 8\n", 2, {}, 2},
      {"same key in two separate runs", "1 5 6 7\n2 5 6 7\n3 9 6 7\n4 5 6 7\n5 5 6 7\n", 2,
       {make_concept({1, 2}, {5}, {6}, {7}), make_concept({4, 5}, {5}, {6}, {7})}, 5},
      // A user repeated in a run is one user: it does not count twice.
      {"repeated user, min 2", "1 5 6 7\n1 5 6 7\n", 2, {}, 2},
      {"repeated user kept once", "1 5 6 7\n2 5 6 7\n1 5 6 7\n", 2,
       {make_concept({1, 2}, {5}, {6}, {7})}, 3},
      // Blank lines are not transactions and do not break a run.
      {"blank lines", "\n1 5 6 7\n   \n\r\n2 5 6 7\n\n", 2, {make_concept({1, 2}, {5}, {6}, {7})}, 2},
      {"CRLF line ends", "1 5 6 7\r\n2 5 6 7\r\n", 2, {make_concept({1, 2}, {5}, {6}, {7})}, 2},
      {"lone CR line ends", "1 5 6 7\r2 5 6 7\r3 5 6 7", 2, {make_concept({1, 2, 3}, {5}, {6}, {7})}, 3},
      // -1 is an ordinary identifier, also on the first line.
      {"minus one first", "-1 -1 -1 -1\n", 1, {make_concept({-1}, {-1}, {-1}, {-1})}, 1},
      {"minus one first, min 2", "-1 -1 -1 -1\n", 2, {}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loaded(c.base, c.min_users), c.concepts) << c.name << "\n" << describe(ens_tc);
    // ijk counts transactions, not concepts: it is 1 for a single line whose user misses the
    // minimum, and blank lines add nothing.
    EXPECT_EQ(ijk, c.lines) << c.name;
  }
}

TEST(LoaderTest, LongLinesAreReadWhole) {
  const std::string padding(300, ' ');
  // The first line carries text after its fourth number, which is ignored; the second has its gap
  // between the first two numbers. A reader that cut lines at a length below 300 would lose the
  // second line's tag, resource and value.
  const std::string base = "1 5 6 7" + padding + "tail\n2" + padding + "5 6 7\n";
  EXPECT_EQ(loaded(base, 2), (std::vector{make_concept({1, 2}, {5}, {6}, {7})}));
  EXPECT_EQ(ijk, 2);
}

TEST(LoaderTest, HugeRunStaysOneConceptWithDistinctUsers) {
  std::string base;
  // Users run from 0 to 999 five times over, so 5000 lines leave 1000 distinct users in order of
  // first appearance, and U[999] is 999.
  for (int n = 0; n < 5000; ++n) base += std::to_string(n % 1000) + " 1 2 3\n";
  const auto concepts = loaded(base, 2);
  ASSERT_EQ(concepts.size(), 1u);
  EXPECT_EQ(concepts[0].U.size(), 1000u);
  EXPECT_EQ(concepts[0].U[999], 999);
}

TEST(LoaderTest, MalformedLineStopsWithItsNumberAndLoadsNothing) {
  const std::string base = "1 5 6 7\n2 5 6 7\n\n3 five 6 7\n4 5 6 7\n";
  try {
    load_base_text(base, {2, 2, 2, 2});
    FAIL() << "a malformed line must be refused";
  } catch (const UserError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind("\nERROR : ", 0), 0u) << message;
    // The blank third line counts here although it is no transaction, so the bad line is number 4.
    EXPECT_NE(message.find("Ligne 4 "), std::string::npos) << message;
    EXPECT_NE(message.find("3 five 6 7"), std::string::npos) << message;
  }
  // Users 1 and 2 had already met the minimum of 2 before the bad line, yet nothing of the load
  // may remain.
  EXPECT_TRUE(ens_tc.empty());
}

TEST(LoaderTest, LoneCarriageReturnsCountAsLineEndsInErrorMessages) {
  try {
    // CRLF is one line end, not two, and the lone CR is another, which makes the bad line the
    // third.
    load_base_text("1 5 6 7\r\n2 5 6 7\r3 x 6 7\n", {2, 2, 2, 2});
    FAIL() << "a malformed line must be refused";
  } catch (const UserError& error) {
    EXPECT_NE(std::string(error.what()).find("Ligne 3 "), std::string::npos) << error.what();
  }
}

TEST(LoaderTest, WarnsOnceAboutTheFirstLineOutOfGroup) {
  struct Case {
    const char* name;
    std::string base;
    const char* warning;  // nullptr: no warning
  } cases[] = {
      {"sorted", "1 5 6 7\n2 5 6 7\n1 8 6 7\n1 5 6 8\n", nullptr},
      {"block comes back", "1 5 6 7\n1 5 6 8\n2 5 6 7\n3 9 6 7\n", "ligne 3 : le bloc de la ressource 6 et de la valeur 7"},
      {"tag comes back in its block", "1 5 6 7\n1 8 6 7\n2 5 6 7\n", "ligne 3 : le tag 5 reprend"},
      {"blank lines counted", "1 5 6 7\n\n1 8 6 7\n\n2 5 6 7\n2 8 6 7\n", "ligne 5 : le tag 5 reprend"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const auto concepts = loaded(c.base, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.warning == nullptr) {
      EXPECT_EQ(err, "") << c.name;
      continue;
    }
    EXPECT_NE(err.find(c.warning), std::string::npos) << c.name << ": " << err;
    EXPECT_NE(err.find("LC_ALL=C sort -n -k3,3 -k4,4 -k2,2 -k1,1"), std::string::npos) << err;
    // The search from offset 1 gives the first ATTENTION after the start; when that is also the
    // last one, there is no second warning.
    EXPECT_EQ(err.find("ATTENTION", 1), err.rfind("ATTENTION")) << "one warning only: " << err;
  }
}

TEST(LoaderTest, PrintsItsMessages) {
  reset_store();
  minsupp_u = 2;
  std::FILE* file = std::tmpfile();
  std::fputs("1 5 6 7\n2 5 6 7\n3 8 6 7\n", file);
  // Writing left the position at the end of the file; without the rewind the loader would find no
  // line to read.
  std::rewind(file);
  fp = file;
  const std::string out = capture_stdout([] { load_la_base(); });
  std::fclose(file);
  fp = nullptr;
  EXPECT_EQ(out,
            "\nExtraction de US...\n\n\n******ens_code_urls = 0\n\t******Taille de la Base: 3  "
            "******\npour l'instant...1\n");
}
