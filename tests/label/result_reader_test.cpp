#include "label/result_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultFileTest, ReadsRecordsInFileOrder) {
  std::vector<ResultConcept> concepts;
  std::string error;
  ASSERT_TRUE(parse_result_file(
      "\nU = {4, 9, },  T = {2, },  R = {17, 3, },  D = {1, }"
      "\nU = {-2147483648, 0, },  T = {2147483647, },  R = {5, },  D = {}",
      &concepts, &error))
      << error;
  ASSERT_EQ(concepts.size(), 2u);
  EXPECT_EQ(concepts[0].ids[0], (std::vector<int32_t>{4, 9}));
  EXPECT_EQ(concepts[0].ids[2], (std::vector<int32_t>{17, 3}));
  EXPECT_EQ(concepts[1].ids[0], (std::vector<int32_t>{INT32_MIN, 0}));
  EXPECT_EQ(concepts[1].ids[1], (std::vector<int32_t>{INT32_MAX}));
  EXPECT_TRUE(concepts[1].ids[3].empty());
  ASSERT_TRUE(parse_result_file("", &concepts, &error));
  EXPECT_TRUE(concepts.empty());
}

TEST(ResultFileTest, MalformedFilesNameTheLine) {
  const std::string good = "\nU = {1, },  T = {2, },  R = {3, },  D = {4, }";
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
    std::vector<ResultConcept> concepts;
    std::string error;
    EXPECT_FALSE(parse_result_file(content, &concepts, &error));
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
  }
}

}  // namespace
