/*
 * Checks that concepts made of integer codes are turned into labels and printed correctly in the
 * listing formats. The fixture parses a small users dictionary and builds three concepts; its
 * helper passes each through label_concept into one reused object and hands that to a format's
 * writer, whose text is compared whole or parsed back. Other tests cover refusal of codes a
 * dictionary lacks, sort measures, lookup of formats by name, and the reversible escaping of
 * labels that are not valid UTF-8. Expected strings are exact, so a change to a separator, an
 * escape or a message must be made here too.
 */
#include "label/listing.h"

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/error.h"
#include "label/formats/formats.h"
#include "utf8_safe_reader.h"

namespace {

// The lists come in the order users, tags, resources, values, which is also the order of the
// labels, sizes, dictionary pointers and column names used below.
ResultConcept make_concept(std::vector<int32_t> u, std::vector<int32_t> t,
                           std::vector<int32_t> r, std::vector<int32_t> d) {
  return ResultConcept{{std::move(u), std::move(t), std::move(r), std::move(d)}};
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third field is the code, so the codes run from 1 to 3. Labels are percent-encoded in the
    // dictionary: the last one decodes to a|b%, a tab and c, which puts a label separator, the
    // escape sign and a field separator into one label.
    users_.parse("Ann%20Lee 0 1 0 -\nZoë 0 2 0 -\na|b%25%09c 0 3 0 -\n", DictionaryLayout::kTag,
                 "users.dict");
    // The sizes are 2x1x1x1, 1x2x2x1 and 1x1x2x1, giving areas 2, 4 and 2.
    concepts_ = {make_concept({1, 2}, {5}, {7}, {9}), make_concept({3}, {5, 6}, {7, 8}, {9}),
                 make_concept({2}, {5}, {7, 8}, {9})};
  }

  // The concepts labelled one by one into the same object, as a listing
  // does, and written by the writer of `format`.
  std::string listing(std::string_view format, const ColumnNames& names = std::nullopt,
                      size_t count = 3) {
    std::ostringstream out;
    ListingHeading heading;
    heading.names = names;
    // The format must be a registered name: an unknown one yields a null pointer, which is
    // dereferenced here.
    const auto writer = find_label_format(format)->make(heading, out);
    LabelledConcept labelled;
    for (size_t i = 0; i < count; ++i) {
      // Ids start at 1 while the vector starts at 0. A null dictionary leaves its column's codes
      // as decimal text, so resource 7 is printed as "7".
      label_concept(concepts_[i], static_cast<int64_t>(i) + 1, {&users_, nullptr, nullptr, nullptr},
                    &labelled);
      writer->write(labelled);
    }
    // With a count of 0 no concept is written, so the TSV header expected in that case can only
    // appear by the time finish() returns.
    writer->finish();
    return out.str();
  }

  Dictionary users_;
  std::vector<ResultConcept> concepts_;
};

TEST_F(ListingTest, LabelsAndCodes) {
  LabelledConcept labelled;
  label_concept(concepts_[0], 1, {&users_, nullptr, nullptr, nullptr}, &labelled);
  EXPECT_EQ(labelled.labels[0], (std::vector<std::string>{"Ann Lee", "Zoë"}));
  // The object is reused: the next concept's lists replace the last ones.
  label_concept(concepts_[1], 2, {&users_, nullptr, nullptr, nullptr}, &labelled);
  EXPECT_EQ(labelled.id, 2);
  EXPECT_EQ(labelled.labels[0], (std::vector<std::string>{"a|b%\tc"}));
  EXPECT_EQ(labelled.labels[2], (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(labelled.sizes, (std::array<uint64_t, 4>{1, 2, 2, 1}));
  // The area is the product of the four sizes, here 1 x 2 x 2 x 1 = 4.
  EXPECT_EQ(labelled.area, 4u);
}

// A code past the dictionary's range is a plain sign that the result comes
// from another base, and the message says so; a code in a gap is only
// missing.
TEST_F(ListingTest, MissingCodeNamesCodeAndDictionary) {
  Dictionary gappy;
  // Codes 1 and 5 leave a gap, so tag code 3 lies inside the range but has no entry and gets the
  // short message without the range.
  gappy.parse("a 0 1 0 -\nb 0 5 0 -\n", DictionaryLayout::kTag, "tags.dict");
  const std::pair<ResultConcept, std::string> cases[] = {
      {make_concept({4}, {1}, {1}, {1}),
       "code 4 (users, concept 7) is not in dictionary users.dict, whose codes run from 1 to 3: "
       "the result does not come from the base of these dictionaries"},
      {make_concept({0}, {1}, {1}, {1}),
       "code 0 (users, concept 7) is not in dictionary users.dict, whose codes run from 1 to 3: "
       "the result does not come from the base of these dictionaries"},
      {make_concept({1}, {1, 3}, {1}, {1}),
       "code 3 (tags, concept 7) is not in dictionary tags.dict"},
  };
  for (const auto& [record, expected] : cases) {
    LabelledConcept labelled;
    try {
      label_concept(record, 7, {&users_, &gappy, nullptr, nullptr}, &labelled);
      // Reached only when label_concept returns without throwing, which would otherwise let the
      // case pass unnoticed.
      ADD_FAILURE() << expected;
    } catch (const UserError& error) {
      // The exception text already carries the program's name and the final newline.
      EXPECT_EQ(std::string(error.what()), "quadmine-label: " + expected + "\n");
    }
  }
  Dictionary empty;
  // An empty dictionary has no first and last code to quote, so its message has a wording of its
  // own. The null dictionaries let the first three columns through, and the failure comes from
  // values.
  empty.parse("", DictionaryLayout::kTag, "values.dict");
  LabelledConcept labelled;
  try {
    label_concept(make_concept({1}, {1}, {1}, {1}), 1, {nullptr, nullptr, nullptr, &empty},
                  &labelled);
    ADD_FAILURE() << "empty dictionary";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()),
              "quadmine-label: code 1 (values, concept 1) is not in dictionary values.dict, "
              "which is empty: the result does not come from the base of these dictionaries\n");
  }
}

TEST(SortTest, MeasuresAndNames) {
  // Distinct primes make each measure point to one column, and the area is 2 x 3 x 5 x 7 = 210.
  // The keys "file" and "rows" have no measure taken from the sizes and give 0.
  const std::array<uint64_t, 4> sizes = {2, 3, 5, 7};
  const std::pair<const char*, uint64_t> cases[] = {
      {"file", 0}, {"area", 210}, {"users", 2}, {"tags", 3}, {"resources", 5}, {"values", 7},
      {"rows", 0}};
  for (const auto& [name, measure] : cases) {
    const std::optional<SortKey> key = sort_key_named(name);
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(sort_measure(*key, sizes), measure) << name;
  }
  // The product saturates: plain 64-bit arithmetic would wrap UINT64_MAX x 2 to UINT64_MAX - 1.
  EXPECT_EQ(sort_measure(SortKey::kArea, {UINT64_MAX, 2, 1, 1}), UINT64_MAX);
  EXPECT_FALSE(sort_key_named("size"));
  // Format names are matched with their case.
  EXPECT_EQ(find_label_format("TSV"), nullptr);
  ASSERT_NE(find_label_format("jsonl"), nullptr);
  EXPECT_EQ(find_label_format("jsonl")->name, "jsonl");
}

// The registry is the one list of formats: each name finds its own entry,
// the names read back in order, and no writer writes before its first
// concept (a failure before it leaves the output untouched).
TEST(FormatRegistryTest, EachFormatIsFoundByItsNameAndWaitsForItsFirstConcept) {
  std::string names;
  for (const LabelFormat& format : label_formats()) {
    if (!names.empty()) names += '|';
    names += format.name;
    // Addresses are compared, so the lookup must return the registry's own entry, not a copy.
    EXPECT_EQ(find_label_format(format.name), &format) << format.name;
    std::ostringstream out;
    const auto writer = format.make(ListingHeading{}, out);
    EXPECT_EQ(out.str(), "") << format.name;
    EXPECT_EQ(format.shows_stop_labels, format.name == "html") << format.name;
  }
  EXPECT_EQ(names, "text|tsv|jsonl|html");
  EXPECT_EQ(label_format_names("|", "|"), names);
  // The second separator is used once, before the last name.
  EXPECT_EQ(label_format_names(", ", " or "), "text, tsv, jsonl or html");
  EXPECT_EQ(&default_label_format(), find_label_format("text"));
}

TEST_F(ListingTest, TsvFieldsHoldNoTabAndSplitBack) {
  // In a label the pipe, the percent sign and the tab are escaped as %7C, %25 and %09, so
  // splitting a row at tabs and a field at pipes gives back the right pieces. The last column
  // counts absent tuples, 0 for these concepts.
  const std::string rows =
      "1\tAnn Lee|Zoë\t5\t7\t9\t2\t1\t1\t1\t2\t0\n"
      "2\ta%7Cb%25%09c\t5|6\t7|8\t9\t1\t2\t2\t1\t4\t0\n"
      "3\tZoë\t5\t7|8\t9\t1\t1\t2\t1\t2\t0\n";
  EXPECT_EQ(listing("tsv"),
            "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\tabsent\n" +
                rows);
  // Column names head the columns; a column number reads "column N".
  EXPECT_EQ(listing("tsv", std::array<std::string, 4>{"author", "key|word", "3", "date\t"}),
            "id\tauthor\tkey%7Cword\tcolumn 3\tdate%09\tn_author\tn_key%7Cword\tn_column 3\t"
            "n_date%09\tarea\tabsent\n" + rows);
  // The header comes even without a concept.
  EXPECT_EQ(listing("tsv", std::nullopt, 0),
            "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\tabsent\n");
}

TEST_F(ListingTest, JsonLinesParseBackToTheLabels) {
  // The name "2" is a column number. JSON keeps it as given, where the text and TSV listings would
  // print "column 2".
  const std::array<std::string, 4> names = {"author", "keyword", "path", "2"};
  for (const ColumnNames& columns : {ColumnNames(), ColumnNames(names)}) {
    const std::string jsonl = listing("jsonl", columns);
    std::istringstream lines(jsonl);
    std::string line;
    int64_t id = 0;
    LabelledConcept expected;
    while (std::getline(lines, line)) {
      // The id is still zero-based here, so it indexes the concept; after the increment it equals
      // the id in the record.
      label_concept(concepts_[static_cast<size_t>(id)], id + 1,
                    {&users_, nullptr, nullptr, nullptr}, &expected);
      ++id;
      const auto object = nlohmann::json::parse(line);
      EXPECT_EQ(object["id"], id);
      EXPECT_EQ(object["users"].get<std::vector<std::string>>(), expected.labels[0]);
      EXPECT_EQ(object["resources"].get<std::vector<std::string>>(), expected.labels[2]);
      EXPECT_EQ(object["sizes"]["tags"], expected.sizes[1]);
      EXPECT_EQ(object["area"], expected.area);
      // The names, when known, come with every record, as prepare.json has them.
      if (columns) {
        EXPECT_EQ(object["columns"],
                  (nlohmann::json{{"users", "author"}, {"tags", "keyword"}, {"resources", "path"},
                                  {"values", "2"}}));
      } else {
        EXPECT_FALSE(object.contains("columns"));
      }
    }
    // Without this count an empty listing would pass, since the loop would never run.
    EXPECT_EQ(id, 3);
  }
}

TEST_F(ListingTest, TextBlocks) {
  // A blank line stands between blocks, not after the last. Text output escapes the tab but leaves
  // the pipe and the percent sign alone, so a|b%, tab, c becomes a|b%%09c, which is not meant to
  // be split back.
  EXPECT_EQ(listing("text", std::nullopt, 2),
            "Concept 1: 2 users x 1 tags x 1 resources x 1 values, area 2\n"
            "  users:     Ann Lee | Zoë\n"
            "  tags:      5\n"
            "  resources: 7\n"
            "  values:    9\n"
            "\n"
            "Concept 2: 1 users x 2 tags x 2 resources x 1 values, area 4\n"
            "  users:     a|b%%09c\n"
            "  tags:      5 | 6\n"
            "  resources: 7 | 8\n"
            "  values:    9\n");
  // Values line up after the longest heading, here "column 4:". A newline in a column name is
  // escaped as %0A, so it cannot break the line.
  EXPECT_EQ(listing("text", std::array<std::string, 4>{"author", "kw\n", "path", "4"}, 1),
            "Concept 1: 2 users x 1 tags x 1 resources x 1 values, area 2\n"
            "  author:   Ann Lee | Zoë\n"
            "  kw%0A:    5\n"
            "  path:     7\n"
            "  column 4: 9\n");
  EXPECT_EQ(listing("text", std::nullopt, 0), "");
}

// Labels that are not UTF-8 used to become U+FFFD in JSON, so that two
// labels could print the same.
TEST(Utf8SafeLabelTest, ValidJsonDistinctAndReadBack) {
  // Each byte that is not part of valid UTF-8 becomes U+FFFD followed by the character with the
  // byte's value, so EB gives U+FFFD U+00EB. A real U+FFFD is doubled. The character after a
  // U+FFFD therefore tells the reader which case it has. Valid text, NUL and DEL included, is
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Zoë 東京 😀", "Zoë 東京 😀"},
      {"Zo\xEB", "Zo\uFFFD\u00EB"},
      {"Zo\xEF\xBF\xBD", "Zo\uFFFD\uFFFD"},
      {"\xFF\xFE", "\uFFFD\u00FF\uFFFD\u00FE"},
      {"\xC3", "\uFFFD\u00C3"},                  // cut short
      {"\xC0\xAF", "\uFFFD\u00C0\uFFFD\u00AF"},  // overlong
      {"\xED\xA0\x80", "\uFFFD\u00ED\uFFFD\u00A0\uFFFD\u0080"},  // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\u00F4\uFFFD\u0090\uFFFD\u0080\uFFFD\u0080"},  // past U+10FFFF
      {std::string("\0\x7F", 2), std::string("\0\x7F", 2)},
  };
  std::set<std::string> written;
  for (const auto& [label, expected] : cases) {
    const std::string safe = utf8_safe_label(label);
    EXPECT_EQ(safe, expected) << label;
    // By default dump() throws on a string that is not valid UTF-8.
    EXPECT_NO_THROW((void)nlohmann::json(safe).dump()) << label;
    EXPECT_EQ(read_utf8_safe_label(safe), label);
    written.insert(safe);
  }
  // A set drops duplicates, so equal sizes prove that no two labels were written alike.
  EXPECT_EQ(written.size(), std::size(cases));
  // What used to collide: the byte, its U+FFFD, and U+FFFD before the letter.
  EXPECT_EQ((std::set<std::string>{utf8_safe_label("Zo\xEB"), utf8_safe_label("Zo\uFFFD"),
                                   utf8_safe_label("Zo\uFFFD\u00EB"), utf8_safe_label("Zo\xC3")})
                .size(),
            4u);
}

}  // namespace
