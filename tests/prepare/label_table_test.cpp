#include "prepare/label_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

struct LabelShape {
  const char* name;
  std::string prefix;    // shared by every label
  std::string alphabet;  // of the bytes after it
  size_t max_length;     // of the part after the prefix, at least 1
};

// Against a plain std::map and a plain byte-order sort: the same ids on
// every sight, and codes in byte order, bytes above 0x7F after ASCII. Long
// shared prefixes, labels that are prefixes of others and NUL bytes make the
// sort go through several eight-byte rounds and its padding ties.
TEST(LabelTableTest, AgreesWithAPlainMap) {
  const LabelShape shapes[] = {
      {"short, any byte", "",
       std::string("ab Z%,\t\"") + "\xC3\xA9" + "\xFF" + std::string(1, '\0'), 6},
      {"timestamps", "2024-03-1", "0123456789T:-+", 20},
      {"long prefix, NUL and high bytes", "/a/long/shared/path/", std::string("a\xFF") + '\0', 19},
  };
  for (const LabelShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::mt19937_64 random(7);
    LabelTable table;
    std::map<std::string, uint32_t> first_id;
    for (int i = 0; i < 20000; ++i) {
      std::string label = shape.prefix;
      const size_t length = 1 + random() % shape.max_length;
      for (size_t j = 0; j < length; ++j) {
        label.push_back(shape.alphabet[random() % shape.alphabet.size()]);
      }
      const uint32_t id = table.intern(label);
      const auto [it, added] = first_id.emplace(label, id);
      ASSERT_EQ(id, it->second) << "label seen before must keep its id";
      if (added) {
        ASSERT_EQ(id, first_id.size() - 1) << "ids are dense in order of first sight";
      }
      ASSERT_EQ(table.label(id), label);
    }
    ASSERT_EQ(table.size(), first_id.size());
    std::vector<uint32_t> order;
    const std::vector<uint32_t> codes = table.finish(&order);
    // std::map<std::string> orders by char, which is signed here; compare bytes.
    std::vector<std::string> sorted;
    for (const auto& entry : first_id) sorted.push_back(entry.first);
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
          });
    });
    ASSERT_EQ(codes.size(), sorted.size());
    ASSERT_EQ(order.size(), sorted.size());
    for (uint32_t code = 1; code <= sorted.size(); ++code) {
      const uint32_t id = first_id.at(sorted[code - 1]);
      EXPECT_EQ(codes[id], code);
      EXPECT_EQ(order[code - 1], id);
    }
  }
}

TEST(LabelTableTest, EmptyTableFinishesEmpty) {
  LabelTable table;
  std::vector<uint32_t> order{9};
  EXPECT_TRUE(table.finish(&order).empty());
  EXPECT_TRUE(order.empty());
}

}  // namespace
