/*
 * Writes reports as HTML pages into a string and checks the pages from two sides. For the content,
 * data_of cuts the JSON out of the page and concepts_of rebuilds the labels from it, so that a
 * test can compare them with what went in. For the markup, occurrences counts fragments that a
 * label could have slipped in or that would load something from elsewhere. The remaining tests
 * cover the steps around the page: report_of, which makes a report of labelled concepts, the
 * reports that write_report refuses, and parse_thresholds.
 */
#include "label/report.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/error.h"
#include "label/formats/writers.h"

namespace {

using Labels = std::array<std::vector<std::string>, 4>;

std::string page_of(const Report& report) {
  std::ostringstream out;
  write_report(report, out);
  return out.str();
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". Case matters.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The data the page's script reads, parsed back.
nlohmann::json data_of(const std::string& page) {
  // The data ends at the first closing script tag after this opening one. That holds only while
  // the writer escapes such tags inside labels; an unescaped one would cut the JSON short and the
  // parse would throw.
  const std::string open = "<script type=\"application/json\" id=\"report-data\">";
  const size_t start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  const size_t from = start + open.size();
  return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
}

// Each concept's labels as the script rebuilds them from the data.
std::vector<Labels> concepts_of(const nlohmann::json& data) {
  // Both arrays are flat. Sizes holds four counts per concept, and members holds the label numbers
  // one after another, with a position that runs on across concepts. Sizes of 3 2 2 1 and 1 1 1 2
  // mean that members 0 to 2 are the users of the first concept, 3 and 4 its tags, 5 and 6 its
  // resources, 7 its value, and that the second concept starts at 8.
  std::vector<Labels> out;
  const auto& sizes = data["sizes"];
  const auto& members = data["members"];
  size_t at = 0;
  for (size_t i = 0; i + 4 <= sizes.size(); i += 4) {
    Labels labels;
    for (size_t k = 0; k < 4; ++k) {
      for (size_t n = sizes[i + k].get<size_t>(); n > 0; --n) {
        // A member is an index into the label list of its own dimension k, so the same number
        // means different labels under different k.
        labels[k].push_back(data["labels"][k][members.at(at++).get<size_t>()].get<std::string>());
      }
    }
    out.push_back(labels);
  }
  EXPECT_EQ(at, members.size()) << "no member beyond the sizes";
  return out;
}

Report report_with(std::vector<Labels> concepts) {
  Report report;
  report.title = "concepts.txt";
  int64_t id = 0;
  // Ids run 1, 2, 3 in the order given, which a page may leave out; the fields after the labels
  // stay empty.
  for (Labels& labels : concepts) report.concepts.push_back({++id, std::move(labels), {}, {}, {}});
  return report;
}

TEST(ReportTest, HostileLabelsStayDataAndComeBackWhole) {
  // Labels that would end the script element, open a comment or break a JSON string if written
  // raw. The one with a backslash is six plain characters that look like an escape, and must not
  // come back as an angle bracket.
  const std::vector<Labels> concepts = {
      {{{"</script><script>alert(1)</script>", "<!-- x", "Zoë \"q\" & 'a'"},
        {"</SCRIPT>", "a\tb\nc"},
        {"src/<b>.c", "\\u003c"},
        {"2023"}}},
      {{{"plain"}, {"</style>"}, {"日本"}, {"2024", "2023"}}},
  };
  const std::string page = page_of(report_with(concepts));
  EXPECT_EQ(occurrences(page, "<script"), 2u) << "the data and the script, nothing from a label";
  EXPECT_EQ(occurrences(page, "</script"), 2u);
  EXPECT_EQ(occurrences(page, "</style"), 1u);
  EXPECT_EQ(occurrences(page, "<!--"), 0u);
  EXPECT_EQ(occurrences(page, "<b>"), 0u);
  EXPECT_EQ(concepts_of(data_of(page)), concepts);
}

TEST(ReportTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The byte ff occurs nowhere in UTF-8, and c3 opens a two-byte sequence that ends before its
  // second byte. Each becomes one U+FFFD, and the valid text before it stays.
  const std::string page = page_of(report_with({{{{"ok\xff", "\xc3"}, {"t"}, {"r"}, {"v"}}}}));
  const auto concepts = concepts_of(data_of(page));
  ASSERT_EQ(concepts.size(), 1u);
  EXPECT_EQ(concepts[0][0], (std::vector<std::string>{"ok\xEF\xBF\xBD", "\xEF\xBF\xBD"}));
}

TEST(ReportTest, HeaderFacts) {
  Report report = report_with({{{{"u"}, {"t"}, {"r"}, {"v"}}}});
  nlohmann::json data = data_of(page_of(report));
  EXPECT_EQ(data["title"], "concepts.txt");
  EXPECT_TRUE(data["mode"].is_null());
  EXPECT_TRUE(data["thresholds"].is_null());
  EXPECT_TRUE(data["ids"].is_null()) << "ids 1, 2, 3, ... are implied";
  EXPECT_TRUE(data["noise"].is_null());
  EXPECT_EQ(data["names"], (nlohmann::json{"users", "tags", "resources", "values"}));

  report.mode = "closed";
  report.thresholds = std::array<int64_t, 4>{2, 3, 4, 5};
  // An id of 7 breaks the run from 1, so the ids must now be written out.
  report.concepts[0].id = 7;
  report.concepts[0].noise = 0.25;
  data = data_of(page_of(report));
  EXPECT_EQ(data["mode"], "closed");
  EXPECT_EQ(data["thresholds"], (nlohmann::json{2, 3, 4, 5}));
  EXPECT_EQ(data["ids"], (nlohmann::json{7}));
  EXPECT_EQ(data["noise"], (nlohmann::json{0.25}));
}

TEST(ReportTest, ReportOfLabelledConceptsKeepsTheirIds) {
  LabelledConcept c;
  c.id = 12;
  c.labels = {{{"a", "b"}, {"t"}, {"r"}, {"v"}}};
  const Report report = report_of({c}, "result.txt");
  ASSERT_EQ(report.concepts.size(), 1u);
  EXPECT_EQ(report.concepts[0].id, 12);
  EXPECT_EQ(report.concepts[0].labels, c.labels);
  EXPECT_EQ(report.title, "result.txt");
  EXPECT_FALSE(report.concepts[0].noise.has_value()) << "an exact result has no noise column";
}

// A result mined with noise tolerance shows each concept's absent tuples,
// 0 for an exact box among them.
TEST(ReportTest, AbsentTuplesAreTheNoiseOfANoisyResult) {
  LabelledConcept exact, noisy;
  exact.id = 1;
  noisy.id = 2;
  // Only this concept has absent tuples set. That makes the whole result a noisy one, so the exact
  // concept is given 0 and not left without a value.
  noisy.absent = 3;
  const Report report = report_of({exact, noisy}, "result.txt");
  ASSERT_EQ(report.concepts.size(), 2u);
  EXPECT_EQ(report.concepts[0].noise, 0.0);
  EXPECT_EQ(report.concepts[1].noise, 3.0);
  // JSON numbers compare by value, so it does not matter whether the page has 3 or 3.0.
  EXPECT_EQ(data_of(page_of(report))["noise"], (nlohmann::json{0, 3}));
}

TEST(ReportTest, EachLabelIsWrittenOnceSoThePageGrowsWithTheConcepts) {
  const std::string label = "a-rather-long-label-that-recurs-in-every-concept";
  std::vector<Labels> concepts(1000, Labels{{{label}, {"t"}, {"r"}, {"v"}}});
  const std::string page = page_of(report_with(concepts));
  EXPECT_EQ(occurrences(page, label), 1u);
  concepts.resize(2000, concepts[0]);
  const size_t twice = page_of(report_with(concepts)).size();
  // The label has 48 characters, more than the 32 bytes allowed for each further concept, so
  // repeating it would break the bound.
  EXPECT_LT(twice - page.size(), 1000u * 32) << "each more concept costs a few bytes";
}

TEST(ReportTest, NothingOnThePageReachesOutside) {
  const std::string page = page_of(report_with({{{{"https://example.com/x"}, {"t"}, {"r"}, {"v"}}}}));
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  // The only addresses outside the data: SVG's namespace, a name, never fetched.
  const size_t data_start = page.find("id=\"report-data\">");
  const size_t data_end = page.find("</script>", data_start);
  // The data is cut out because the label in it is itself an address, which is allowed there as
  // text. In the rest, the two counts are equal only if each "://" belongs to the SVG namespace.
  const std::string outside = page.substr(0, data_start) + page.substr(data_end);
  EXPECT_EQ(occurrences(outside, "://"), occurrences(outside, "http://www.w3.org/2000/svg"));
  EXPECT_EQ(occurrences(outside, "src="), 0u);
  EXPECT_EQ(occurrences(outside, "url("), 0u);
  EXPECT_EQ(occurrences(outside, "@import"), 0u);
}

TEST(ReportTest, RefusesWhatThePageCannotShow) {
  Report twice = report_with({{{{"u"}, {"t"}, {"r"}, {"v"}}}, {{{"u"}, {"t"}, {"r"}, {"v"}}}});
  // The ids given by report_with are 1 and 2; this makes them collide.
  twice.concepts[1].id = 1;
  Report not_a_number = report_with({{{{"u"}, {"t"}, {"r"}, {"v"}}}});
  not_a_number.concepts[0].noise = std::numeric_limits<double>::quiet_NaN();
  const std::pair<Report, std::string> cases[] = {
      {twice, "quadmine-label: report: concept id 1 appears twice\n"},
      {not_a_number, "quadmine-label: report: concept 1 has a noise that is not a number\n"},
  };
  for (const auto& [report, message] : cases) {
    std::ostringstream out;
    try {
      write_report(report, out);
      ADD_FAILURE() << "written: " << message;
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), message);
      // The checks have to come before the first byte of output, or a refused report would leave
      // part of a page behind.
      EXPECT_EQ(out.str(), "") << "nothing written before the failure";
    }
  }
}

TEST(ReportTest, ThresholdsAreFourMinimumSizes) {
  const std::pair<std::string, std::array<int64_t, 4>> good[] = {
      {"2 2 2 2", {2, 2, 2, 2}}, {"1,2,3,4", {1, 2, 3, 4}}, {" 5\t6 7 8 ", {5, 6, 7, 8}}};
  for (const auto& [text, expected] : good) EXPECT_EQ(parse_thresholds(text), expected) << text;
  // Too few or too many numbers, a zero, a negative, text in or after a number, and a value of
  // twenty digits, beyond int64_t. Each is refused, not clamped or cut.
  for (const std::string text : {"", "2 2 2", "2 2 2 2 2", "0 1 1 1", "2 2 2 x", "2 2 2 2x",
                                  "-1 2 2 2", "99999999999999999999 1 1 1"}) {
    EXPECT_THROW(parse_thresholds(text), UserError) << text;
  }
}

}  // namespace
