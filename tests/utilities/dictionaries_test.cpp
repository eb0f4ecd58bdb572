/*
 * Tests Tokenize, the lookups that read dictionary files through the global streams fpp2 (tags)
 * and fpp (urls), and the lookups in the in-memory list ens_code_urls. Tokenize runs from a table
 * of cases; the other tests share a fixture that writes a dictionary into a temporary directory
 * and opens it, and the test then assigns the stream itself. A stream keeps its position between
 * calls, so the order of the expectations within a test matters. The fixture resets the store
 * before and after each of its tests.
 */
#include "utilities/dictionaries.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/store.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- Tokenize

struct TokenizeCase {
  const char* name;
  std::string text;
  std::string delimiters;
  // Tokens already in the vector when Tokenize is called; they show that it appends rather than
  // replaces.
  std::vector<std::string> before;
  std::vector<std::string> after;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const TokenizeCase& c, std::ostream* os) { *os << c.name; }

class TokenizeTest : public testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, AppendsMaximalRunsOfNonDelimiters) {
  const TokenizeCase& c = GetParam();
  // A copy, because Tokenize adds to the vector in place and the parameter is const.
  std::vector<std::string> tokens = c.before;
  Tokenize(c.text, tokens, c.delimiters);
  EXPECT_EQ(tokens, c.after);
}

// Runs of delimiters yield no empty tokens: ",a,,bc," gives "a" and "bc". With no delimiters at
// all, "a, b" stays a single token.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenizeTest,
    testing::Values(TokenizeCase{"DelimitersAtEndsAndDoubled", ",a,,bc,", ",", {}, {"a", "bc"}},
                    TokenizeCase{"EmptyText", "", ",", {}, {}},
                    TokenizeCase{"DelimitersOnly", ",,,", ",", {}, {}},
                    TokenizeCase{"NoDelimiterInText", "abc", ",", {}, {"abc"}},
                    TokenizeCase{"EmptyDelimiterSet", "a, b", "", {}, {"a, b"}},
                    TokenizeCase{"EmptyTextAndDelimiterSet", "", "", {}, {}},
                    TokenizeCase{"SeveralDelimiters", " x;y ;z", " ;", {}, {"x", "y", "z"}},
                    TokenizeCase{"ExistingTokensStayInFront", "c,d", ",", {"a", "b"},
                                 {"a", "b", "c", "d"}}),
    CaseName());

// ------------------------------------------------------- dictionary files

// Opens dictionary fixtures as fpp / fpp2 and closes them afterwards.
class DictionaryTest : public testing::Test {
 protected:
  void SetUp() override { reset_store(); }
  // Runs after a failed expectation too, so tests need not close what they opened.
  void TearDown() override {
    for (std::FILE* f : opened_) std::fclose(f);
    reset_store();
  }
  // Returns null when the file cannot be opened. Such a result is not recorded, so TearDown never
  // hands null to fclose.
  std::FILE* open(const std::string& name, const std::string& content) {
    std::FILE* f = std::fopen(dir_.write(name, content).c_str(), "r");
    if (f != nullptr) opened_.push_back(f);
    return f;
  }

  TempDir dir_;
  std::vector<std::FILE*> opened_;
};

// Lines of the real tag dictionary: tag, 0, code, 0, "-".
const char kTags[] =
    "fix 0 0 0 -\n"
    "curl 0 1 0 -\n"
    "added 0 2 0 -\n"
    "http 0 9 0 -\n";

// Lines of the real url dictionary: "-", 0, 0, code, path.
const char kUrls[] =
    "- 0 0 0 .azure-pipelines.yml\n"
    "- 0 0 1 .circleci/config.yml\n"
    "- 0 0 2 .cirrus.yml\n"
    "- 0 0 3 .clang-tidy.yml\n"
    "- 0 0 4 .cvsignore\n"
    "- 0 0 5 .dcignore\n";

// A missing tag yields 0, which is also the real code of "fix", so a result of 0 alone does not
// tell the two apart.
TEST_F(DictionaryTest, TagLookupsBothWays) {
  fpp2 = open("tags.dict", kTags);
  EXPECT_EQ(avoir_letag_a_partir_du_code(9), "http");
  EXPECT_EQ(avoir_letag_a_partir_du_code(0), "fix");
  EXPECT_EQ(avoir_letag_a_partir_du_code(42), "");
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("added"), 2);
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("HTTP"), 0);  // case counts
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("htt"), 0);   // whole word only
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("nope"), 0);
}

// "http" is on the last line and "curl" on an earlier one, so the second lookup succeeds only if
// the search does not merely go on from where the first one stopped.
TEST_F(DictionaryTest, TagOnFirstLineFoundAfterAnyLookup) {
  fpp2 = open("tags.dict", kTags);
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("http"), 9);
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("curl"), 1);
  EXPECT_EQ(avoir_letag_a_partir_du_code(77), "");  // leaves the stream at its end
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("curl"), 1);
  EXPECT_EQ(avoir_letag_a_partir_du_code(1), "curl");
}

// Neither stream is assigned here. The tag lookups return just their "not found" values, while the
// url lookup also prints a message and returns "quibo".
TEST_F(DictionaryTest, UnopenedStreamsFindNothing) {
  EXPECT_EQ(avoir_letag_a_partir_du_code(0), "");
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("fix"), 0);
  std::string url;
  EXPECT_EQ(capture_stdout([&] { url = avoir_lurl_a_partir_du_code(7); }), "no   7");
  EXPECT_EQ(url, "quibo");
}

// The first line supplies no number, so a lookup of code 0 must pass over it and reach the real
// entry with that code.
TEST_F(DictionaryTest, BlankOrHeaderFirstLineIsNoEntryOfCodeZero) {
  fpp2 = open("tags.dict", "\ntag code\nfix 0 0 0 -\n");
  EXPECT_EQ(avoir_letag_a_partir_du_code(0), "fix");
  fpp = open("urls.dict", "\n- 0 0 0 first.yml\n");
  EXPECT_EQ(avoir_lurl_a_partir_du_code(0), "first.yml");
}

TEST_F(DictionaryTest, ShortLineKeepsPreviousFields) {
  // "lone" supplies only its word: it keeps the code 1 of the line before.
  fpp2 = open("tags.dict", "curl 0 1 0 -\nlone\n");
  EXPECT_EQ(avoir_lecode_a_partir_du_tag("lone"), 1);
}

TEST_F(DictionaryTest, UrlLookupGoesOnFromThePreviousLine) {
  fpp = open("urls.dict", kUrls);
  std::string url;
  EXPECT_EQ(capture_stdout([&] { url = avoir_lurl_a_partir_du_code(4); }), "");
  EXPECT_EQ(url, ".cvsignore");  // line 5
  // Line 2 lies behind the position: not found, and the stream is at its end.
  EXPECT_EQ(capture_stdout([&] { url = avoir_lurl_a_partir_du_code(1); }), "no   1");
  EXPECT_EQ(url, "quibo");
  EXPECT_EQ(capture_stdout([&] { url = avoir_lurl_a_partir_du_code(1); }), "");
  EXPECT_EQ(url, ".circleci/config.yml");
  EXPECT_EQ(avoir_lurl_a_partir_du_code(3), ".clang-tidy.yml");  // onward, in file order
}

// Without a final line end, reading "b" already meets the end of the file, so the next lookup
// restarts at the top and finds "a". With one, the end is still unnoticed and the next lookup
// finds nothing.
TEST_F(DictionaryTest, UrlLookupAfterTheLastLineDependsOnItsLineEnd) {
  struct Case {
    const char* content;
    bool next_found;
  };
  for (const Case& c : {Case{"- 0 0 0 a\n- 0 0 1 b\n", false}, Case{"- 0 0 0 a\n- 0 0 1 b", true}}) {
    SCOPED_TRACE(c.content);
    // The stream of the previous round stays in opened_ and is closed in TearDown.
    fpp = open("urls.dict", c.content);
    EXPECT_EQ(avoir_lurl_a_partir_du_code(1), "b");
    std::string url;
    capture_stdout([&] { url = avoir_lurl_a_partir_du_code(0); });
    EXPECT_EQ(url, c.next_found ? "a" : "quibo");
  }
}

// -------------------------------------------------------------- code list

TEST_F(DictionaryTest, CodeListLookups) {
  EXPECT_EQ(get_url_by_code(3), "");
  EXPECT_FALSE(non_appartient_codeurl(3));

  // Code 3 is entered twice with different urls, to show that the entry added first wins.
  for (auto [code, url] : {std::pair{3, "first"}, {5, "five"}, {3, "second"}}) {
    CodeUrls entry;
    entry.code = code;
    entry.url = url;
    ens_code_urls.push_back(entry);
  }
  EXPECT_EQ(get_url_by_code(3), "first");
  EXPECT_EQ(get_url_by_code(5), "five");
  EXPECT_EQ(get_url_by_code(4), "");
  // The result is true when the code is in the list: 5 is there, 4 is not.
  EXPECT_TRUE(non_appartient_codeurl(5));
  EXPECT_FALSE(non_appartient_codeurl(4));
}

}  // namespace
