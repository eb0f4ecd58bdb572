/*
 * Runs the labelling end to end through run_label and checks what it prints, what it warns of and
 * how it fails. LabelTest writes a small result of three concepts and lists it without
 * dictionaries; DescriptionTest adds a dictionary directory, where a prepare.json may name the
 * columns. Tests change the shared options_ step by step and run again, so a setting stays in
 * force until it is changed.
 */
#include "label/label.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/error.h"
#include "temp_dir.h"

namespace {

// Three concepts: areas 2, 4, 2; users 2, 1, 1; tags 1, 2, 1; resources
// 1, 2, 2; values 1, 1, 1.
const std::string kResult =
    "\nU = {1, 2, },  T = {5, },  R = {7, },  D = {9, }"
    "\nU = {3, },  T = {5, 6, },  R = {7, 8, },  D = {9, }"
    "\nU = {2, },  T = {5, },  R = {7, 8, },  D = {9, }";

// Output and warnings are kept apart because the listing must stay readable by programs: a warning
// may not end up in it.
struct Outcome {
  std::string out;
  std::string messages;
  std::string failure;  // empty when the run succeeded
};

// Catches UserError only. The streams are read after the catch, so what was printed before a
// failure can be checked as well.
Outcome run(const LabelOptions& options) {
  std::ostringstream out, messages;
  Outcome result;
  try {
    run_label(options, out, messages);
  } catch (const UserError& error) {
    result.failure = error.what();
  }
  result.out = out.str();
  result.messages = messages.str();
  return result;
}

// The ids of a TSV listing, in order.
std::vector<int> ids_of(const std::string& tsv) {
  // The id is the first column and stoi stops at the tab after it, so whole lines can be passed to
  // it.
  std::vector<int> ids;
  std::istringstream lines(tsv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) ids.push_back(std::stoi(line));
  return ids;
}

// The fixture is built anew for each test, so changes to options_ or to the files in scratch_ do
// not carry over to another test.
class LabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(scratch_ / "result.txt", kResult);
    options_.result = scratch_ / "result.txt";
    options_.format = find_label_format("tsv");
  }

  // Runs with the result given through a FIFO, which cannot be read twice.
  Outcome run_through_fifo(const std::string& content) {
    const std::string fifo = scratch_ / "fifo";
    // OrdersAndCuts comes here many times with the same directory, so a FIFO left by an earlier
    // call is used again.
    if (mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST) ADD_FAILURE() << "mkfifo";
    // Opening a FIFO for writing waits until a reader opens it. The writer therefore needs its own
    // thread; writing here before the run would block forever.
    std::thread writer([&] { write_file(fifo, content); });
    // A copy, so that options_ goes on naming the regular file for the next run.
    LabelOptions options = options_;
    options.result = fifo;
    Outcome result = run(options);
    writer.join();
    return result;
  }

  TempDir scratch_;
  LabelOptions options_;
};

// Sorting keeps per record its measure and its offset, or its codes when the
// input is a pipe; both give the same order, ties in file order.
TEST_F(LabelTest, OrdersAndCuts) {
  // Measures sort from largest to smallest. The areas 2, 4, 2 put concept 2 first, then 1 and 3,
  // which tie and keep their file order. The resource counts 1, 2, 2 give 2, 3, 1. The ids stay
  // those of the file whatever the order.
  const std::pair<SortKey, std::vector<int>> cases[] = {
      {SortKey::kFile, {1, 2, 3}},      {SortKey::kArea, {2, 1, 3}},
      {SortKey::kUsers, {1, 2, 3}},     {SortKey::kTags, {2, 1, 3}},
      {SortKey::kResources, {2, 3, 1}}, {SortKey::kValues, {1, 2, 3}},
  };
  for (const auto& [key, expected] : cases) {
    // Zero means no cut, and 4 is more than the file holds.
    for (size_t top : {0u, 1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(key) << " top " << top);
      options_.sort = key;
      options_.top = top;
      // Keeps the first entries of the full order: all three for top 0, otherwise top of them but
      // at most three, so top 4 does not run past the end.
      const std::vector<int> kept(expected.begin(),
                                  expected.begin() + static_cast<std::ptrdiff_t>(
                                                         top == 0 ? 3 : std::min<size_t>(top, 3)));
      const Outcome from_file = run(options_);
      EXPECT_EQ(from_file.failure, "");
      EXPECT_EQ(ids_of(from_file.out), kept);
      const Outcome from_fifo = run_through_fifo(kResult);
      EXPECT_EQ(from_fifo.failure, "");
      // Compares the whole text, not just the ids, so sets rebuilt from a pipe must print exactly
      // like those read again from the file.
      EXPECT_EQ(from_fifo.out, from_file.out);
    }
  }
}

// In file order, concepts go out as they are read, so a fault stops the
// listing after the last whole concept; --top stops reading before a later
// fault. A sorted listing reads everything first and prints nothing.
TEST_F(LabelTest, FaultStopsTheListingBeforeTheConceptAtFault) {
  const std::string broken = kResult.substr(0, kResult.rfind('\n')) + "\nU = {2, }";
  write_file(scratch_ / "result.txt", broken);
  const std::string expected_failure =
      "quadmine-label: " + options_.result + ": malformed result file: line 4: expected ',  T = {'";

  Outcome result = run(options_);
  // Only the start of the message is compared; what follows it, such as the column, is left open.
  EXPECT_EQ(result.failure.rfind(expected_failure, 0), 0u) << result.failure;
  EXPECT_EQ(ids_of(result.out), (std::vector<int>{1, 2}));

  options_.top = 2;
  result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(ids_of(result.out), (std::vector<int>{1, 2}));

  // Even with top 1, the largest area is known only once every record has been read, so the fault
  // is met before anything is printed.
  options_.sort = SortKey::kArea;
  options_.top = 1;
  result = run(options_);
  EXPECT_EQ(result.failure.rfind(expected_failure, 0), 0u) << result.failure;
  EXPECT_EQ(result.out, "");

  // Nothing, not even the TSV header, before the first concept.
  write_file(scratch_ / "result.txt", "\nU = {");
  options_.sort = SortKey::kFile;
  result = run(options_);
  EXPECT_NE(result.failure, "");
  EXPECT_EQ(result.out, "");
}

// Gives every id of kResult a label, so no code is missing. Resources use the layout with the code
// in the fourth field, the other three files the one with it in the third.
class DescriptionTest : public LabelTest {
 protected:
  void SetUp() override {
    // Has to come first: it writes the result and sets the options that the lines below add to.
    LabelTest::SetUp();
    const std::string dicts = scratch_ / "dicts";
    std::filesystem::create_directory(dicts);
    write_file(dicts + "/users.dict", "ann 0 1 0 -\nbob 0 2 0 -\ncy 0 3 0 -\n");
    write_file(dicts + "/tags.dict", "five 0 5 0 -\nsix 0 6 0 -\n");
    write_file(dicts + "/resources.dict", "- 0 0 7 a.c\n- 0 0 8 b.c\n");
    write_file(dicts + "/values.dict", "2024 0 9 0 -\n");
    options_.dictionary_directory = dicts;
  }
};

// Without a description the columns have their default names. With one, its names replace them in
// the label columns and in the count columns behind "n_", while id, area and absent stay.
TEST_F(DescriptionTest, ColumnNamesHeadTheListing) {
  Outcome result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\tabsent");

  // Keys beyond the format and the columns, such as "records" or "inputs", are present here and do
  // not disturb the reading.
  write_file(options_.dictionary_directory + "/prepare.json",
             R"({"format": 1, "columns": {"users": "author", "tags": "keyword",)"
             R"( "resources": "path", "values": "date"}, "time": "year", "inputs": ["a.csv"],)"
             R"( "records": 12, "program": "quadmine-prepare 1.1.0"})");
  result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "id\tauthor\tkeyword\tpath\tdate\tn_author\tn_keyword\tn_path\tn_date\tarea\tabsent");
  EXPECT_EQ(ids_of(result.out), (std::vector<int>{1, 2, 3}));
}

// The report is one more listing format: it takes the concepts in the
// listing's order, the column names as its dimensions' names, and is
// written whole at the end, so a fault leaves nothing of it.
TEST_F(DescriptionTest, ReportTakesTheListingsOrderAndNames) {
  options_.format = find_label_format("html");
  options_.sort = SortKey::kArea;
  // Sorted by area and cut to two, the listing holds concepts 2 and 1, which is the "ids":[2,1]
  // looked for below.
  options_.top = 2;
  // The thresholds and the mode are not worked out from the result; the report shows them as the
  // options give them.
  options_.thresholds = std::array<int64_t, 4>{1, 2, 1, 1};
  options_.mode = "closed";
  Outcome result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.out.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(result.out.find("{\"title\":\"" + options_.result +
                            "\",\"mode\":\"closed\",\"thresholds\":[1,2,1,1],"
                            "\"names\":[\"users\",\"tags\",\"resources\",\"values\"]"),
            std::string::npos);
  EXPECT_NE(result.out.find("\"ids\":[2,1]"), std::string::npos);

  // A column name made of digits alone, here "3" for the values, is shown as "column 3", since a
  // bare number would say little as a dimension's name.
  write_file(options_.dictionary_directory + "/prepare.json",
             R"({"format": 1, "columns": {"users": "author", "tags": "keyword",)"
             R"( "resources": "path", "values": "3"}})");
  result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_NE(result.out.find("\"names\":[\"author\",\"keyword\",\"path\",\"column 3\"]"),
            std::string::npos);

  // The fault comes after three whole concepts. A TSV listing would have printed those; the report
  // must print nothing.
  write_file(scratch_ / "result.txt", kResult + "\nU = {");
  options_.sort = SortKey::kFile;
  options_.top = 0;
  result = run(options_);
  EXPECT_NE(result.failure, "");
  EXPECT_EQ(result.out, "");
}

// A description that is there but cannot be understood stops the run before any output, unlike a
// missing one, which gives the default names. An unknown format number has a message of its own,
// as the file may be valid for a newer program.
TEST_F(DescriptionTest, BadDescriptionsAreRefused) {
  const std::string path = options_.dictionary_directory + "/prepare.json";
  const std::pair<std::string, std::string> cases[] = {
      {"{\"format\": 1, \"columns\": {", "not a JSON object, not as quadmine-prepare writes it"},
      {"[1]", "not a JSON object, not as quadmine-prepare writes it"},
      {"{\"columns\": {}}", "no \"format\" number, not as quadmine-prepare writes it"},
      {"{\"format\": 2}",
       "format 2 is not known to this quadmine-label (made by a newer quadmine-prepare?)"},
      {"{\"format\": 1}", "no \"columns\" object, not as quadmine-prepare writes it"},
      {R"({"format": 1, "columns": {"users": "u", "tags": "t", "resources": 3, "values": "v"}})",
       "no column name for resources, not as quadmine-prepare writes it"},
  };
  for (const auto& [content, expected] : cases) {
    write_file(path, content);
    const Outcome result = run(options_);
    EXPECT_EQ(result.failure, "quadmine-label: " + path + ": " + expected + "\n") << content;
    EXPECT_EQ(result.out, "");
  }
  // A directory in the file's place must fail as unreadable and not pass for a missing
  // description.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(run(options_).failure,
            "quadmine-label: cannot read description " + path + ": " + std::strerror(EISDIR) + "\n");
}

// Preparing again into the same directory after mining may move codes, so
// that every label comes out wrong with no code missing.
TEST_F(DescriptionTest, WarnsWhenTheBaseIsNewerThanTheResult) {
  const std::string base = options_.dictionary_directory + "/base.txt";
  write_file(base, "1 5 7 9\n");
  // Sets both the access and the modification time. The assertion leaves only this lambda when it
  // fails, and it needs a function returning void, which the lambda is.
  const auto set_time = [](const std::string& file, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  // Times are set by hand because files written moments apart may carry equal times. The base at
  // 1000 is older than the result at 2000, the normal order, and gives no warning.
  set_time(base, 1000);
  set_time(options_.result, 2000);
  Outcome result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(result.messages, "");

  // Now the base at 3000 is newer than the result at 2000. This is a warning and no failure, as
  // the codes may not have moved: the listing is still complete and the text goes to the messages.
  set_time(base, 3000);
  result = run(options_);
  EXPECT_EQ(result.failure, "");
  EXPECT_EQ(ids_of(result.out), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(result.messages, "quadmine-label: warning: " + base + " is newer than " +
                                 options_.result + ": if " + options_.dictionary_directory +
                                 " was prepared again after mining, codes may have changed and "
                                 "these labels may be wrong\n");
}

}  // namespace
