#include "label/result_reader.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "label/input_file.h"

namespace {

TEST(ResultFileTest, ReadsRecordsInFileOrder) {
  // Ids keep the order of the file, 17 before 3, and may take the whole int32_t range. Empty
  // braces give an empty set.
  const std::vector<ResultConcept> concepts = parse_result_file(
      "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }"
      "\nU = {-2147483648, 0, },  T = {2147483647, },  R = {5, },  D = {}",
      "r");
  ASSERT_EQ(concepts.size(), 2u);
  EXPECT_EQ(concepts[0].ids[0], (std::vector<int32_t>{4, 9}));
  EXPECT_EQ(concepts[0].ids[2], (std::vector<int32_t>{17, 3}));
  EXPECT_EQ(concepts[1].ids[0], (std::vector<int32_t>{INT32_MIN, 0}));
  EXPECT_EQ(concepts[1].ids[1], (std::vector<int32_t>{INT32_MAX}));
  EXPECT_TRUE(concepts[1].ids[3].empty());
  EXPECT_TRUE(parse_result_file("", "r").empty());
}

TEST(ResultFileTest, MalformedFilesNameTheLine) {
  const std::string good = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }";
  // A newline announces another record, so one at the end of the file is an error on the line
  // after it. Each id must be followed by a comma and a space, even the last. Ids have one
  // spelling only: 01 and -0 are refused, and so is 2147483648, one above INT32_MAX.
  const std::pair<std::string, std::string> cases[] = {
      {"U = {1, },  T = {2, },  R = {3, },  D = {4, }", "line 1: "},
      {good + "\n", "line 3: expected 'U = {'"},
      {good + "\r", "line 2: unexpected text"},
      {good + good + "\n\n", "line 4: "},
      {"\nU = {1},  T = {2, },  R = {3, },  D = {4, }", "line 2: expected ', '"},
      {"\nU = {1, }, T = {2, },  R = {3, },  D = {4, }", "line 2: expected ',  T = {'"},
      {"\nU = {01, },  T = {2, },  R = {3, },  D = {4, }", "line 2: expected an integer"},
      {"\nU = {-0, },  T = {2, },  R = {3, },  D = {4, }", "line 2: expected an integer"},
      {"\nU = {2147483648, },  T = {2, },  R = {3, },  D = {4, }", "line 2: expected an integer"},
      {"\nU = {1, },  T = {2, },  R = {3, },  D = {4, } ", "line 2: unexpected text"},
      {"\nU = {1, },  T = {2, },  R = {3, }", "line 2: expected ',  D = {'"},
      {"\nU = {1, 2, ,},  T = {2, },  R = {3, },  D = {4, }", "line 2: expected an integer"},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content);
    try {
      parse_result_file(content, "r.txt");
      ADD_FAILURE() << "accepted";
    } catch (const UserError& error) {
      const std::string message = error.what();
      // Searching backwards from position 0 tests whether the message starts with this text, so a
      // case may give just the line and leave the rest open.
      EXPECT_EQ(message.rfind("quadmine-label: r.txt: malformed result file: " + expected, 0), 0u)
          << message;
      EXPECT_EQ(message.back(), '\n');
    }
  }
}

// A sorted listing finds its records again by offset; numbers and offsets
// follow the file's lines, and a record read again is checked again.
TEST(ResultFileTest, RecordsReadAgainByOffset) {
  const std::string first = "U = {1, },  T = {2, },  R = {3, },  D = {4, }";
  const std::string second = "U = {5, 6, },  T = {7, },  R = {8, },  D = {9, }";
  InputFile input = InputFile::from_text("\n" + first + "\n" + second + "\nU = {", "r.txt");
  ResultReader reader(input);
  ResultConcept record;
  ASSERT_TRUE(reader.next(&record));
  EXPECT_EQ(reader.record_number(), 1);
  EXPECT_EQ(reader.record_offset(), 1u);
  ASSERT_TRUE(reader.next(&record));
  EXPECT_EQ(reader.record_number(), 2);
  // The file's first newline is at 0 and the first record at 1. It has 45 bytes, so the next
  // newline is at 46 and the second record at 47, which is 45 + 2.
  EXPECT_EQ(reader.record_offset(), first.size() + 2);
  EXPECT_THROW(reader.next(&record), UserError);

  // The reader has just failed on the third record, yet earlier ones can still be read again.
  reader.reread(1, 1, &record);
  EXPECT_EQ(record.ids[0], (std::vector<int32_t>{1}));
  reader.reread(first.size() + 2, 2, &record);
  EXPECT_EQ(record.ids[0], (std::vector<int32_t>{5, 6}));
  try {
    reader.reread(first.size() + second.size() + 3, 3, &record);
    ADD_FAILURE() << "the broken third record accepted";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("quadmine-label: r.txt: malformed result file: line 4: expected '}'", 0), 0u) << error.what();
  }
}

}  // namespace

namespace {

// The streaming reader takes the base marks on the way: the first one is
// told before the record after it, records keep their numbers, and a mark
// of another base is a fault of its line.
TEST(ResultFileTest, BaseMarksAreToldBeforeTheRecords) {
  const std::string a = "\n# base: " + std::string(32, 'a');
  const std::string good = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }";
  InputFile input = InputFile::from_text(a + good + a + good, "r");
  ResultReader reader(input);
  std::vector<std::string> told;
  // Set before the first call of next, since that call already passes the first mark. The lambda
  // holds a reference to the list, which must outlive the reading.
  reader.when_base([&](const std::string& base) { told.push_back(base); });
  ResultConcept record;
  ASSERT_TRUE(reader.next(&record));
  EXPECT_EQ(told, std::vector<std::string>{std::string(32, 'a')});
  EXPECT_EQ(reader.record_number(), 1);
  ASSERT_TRUE(reader.next(&record));
  EXPECT_EQ(reader.record_number(), 2);
  EXPECT_FALSE(reader.next(&record));
  EXPECT_EQ(told.size(), 1u) << "told once";
  EXPECT_EQ(reader.base(), std::string(32, 'a'));

  InputFile mixed = InputFile::from_text(a + good + "\n# base: " + std::string(32, 'b') + good, "m");
  ResultReader mixed_reader(mixed);
  // The first record is still given out, as the second mark is not met until the next call. No
  // callback is set here, and the bases are compared all the same.
  ASSERT_TRUE(mixed_reader.next(&record));
  try {
    mixed_reader.next(&record);
    ADD_FAILURE() << "two bases read as one result";
  } catch (const UserError& error) {
    EXPECT_NE(std::string(error.what()).find("m: malformed result file: line 4: a base mark names another base"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace
