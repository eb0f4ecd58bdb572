#include "label/listing.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/error.h"

namespace {

ResultConcept make_concept(std::vector<int32_t> u, std::vector<int32_t> t,
                           std::vector<int32_t> r, std::vector<int32_t> d) {
  return ResultConcept{{std::move(u), std::move(t), std::move(r), std::move(d)}};
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    users_.parse("Ann%20Lee 0 1 0 -\nZoë 0 2 0 -\na|b%25%09c 0 3 0 -\n", DictionaryLayout::kTag,
                 "users.dict");
    concepts_ = {make_concept({1, 2}, {5}, {7}, {9}), make_concept({3}, {5, 6}, {7, 8}, {9}),
                 make_concept({2}, {5}, {7, 8}, {9})};
  }

  std::vector<LabelledConcept> labelled_concepts() {
    return label_concepts(concepts_, {&users_, nullptr, nullptr, nullptr});
  }

  Dictionary users_;
  std::vector<ResultConcept> concepts_;
};

TEST_F(ListingTest, LabelsAndCodes) {
  const auto labelled = labelled_concepts();
  ASSERT_EQ(labelled.size(), 3u);
  EXPECT_EQ(labelled[0].labels[0], (std::vector<std::string>{"Ann Lee", "Zoë"}));
  EXPECT_EQ(labelled[1].labels[2], (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(labelled[1].sizes, (std::array<uint64_t, 4>{1, 2, 2, 1}));
  EXPECT_EQ(labelled[1].area, 4u);
}

TEST_F(ListingTest, MissingCodeNamesCodeAndDictionary) {
  concepts_.push_back(make_concept({4}, {1}, {1}, {1}));
  try {
    labelled_concepts();
    ADD_FAILURE() << "code 4 labelled";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()),
              "quadmine-label: code 4 (users, concept 4) is not in dictionary users.dict\n");
  }
}

TEST_F(ListingTest, OrdersAndCuts) {
  const std::pair<SortKey, std::vector<int64_t>> cases[] = {
      {SortKey::kFile, {1, 2, 3}},  {SortKey::kArea, {2, 1, 3}},
      {SortKey::kUsers, {1, 2, 3}}, {SortKey::kTags, {2, 1, 3}},
      {SortKey::kResources, {2, 3, 1}}, {SortKey::kValues, {1, 2, 3}},
  };
  for (const auto& [key, expected] : cases) {
    auto labelled = labelled_concepts();
    order_concepts(key, 0, &labelled);
    std::vector<int64_t> ids;
    for (const auto& c : labelled) ids.push_back(c.id);
    EXPECT_EQ(ids, expected) << static_cast<int>(key);
  }
  auto labelled = labelled_concepts();
  order_concepts(SortKey::kArea, 2, &labelled);
  ASSERT_EQ(labelled.size(), 2u);
  EXPECT_EQ(labelled[1].id, 1);
}

TEST_F(ListingTest, TsvFieldsHoldNoTabAndSplitBack) {
  const std::string tsv = render_listing(labelled_concepts(), ListingFormat::kTsv);
  EXPECT_EQ(tsv,
            "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\n"
            "1\tAnn Lee|Zoë\t5\t7\t9\t2\t1\t1\t1\t2\n"
            "2\ta%7Cb%25%09c\t5|6\t7|8\t9\t1\t2\t2\t1\t4\n"
            "3\tZoë\t5\t7|8\t9\t1\t1\t2\t1\t2\n");
}

TEST_F(ListingTest, JsonLinesParseBackToTheLabels) {
  const auto labelled = labelled_concepts();
  const std::string jsonl = render_listing(labelled, ListingFormat::kJsonl);
  size_t start = 0;
  for (const LabelledConcept& c : labelled) {
    const size_t end = jsonl.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const auto object = nlohmann::json::parse(jsonl.substr(start, end - start));
    EXPECT_EQ(object["id"], c.id);
    EXPECT_EQ(object["users"].get<std::vector<std::string>>(), c.labels[0]);
    EXPECT_EQ(object["resources"].get<std::vector<std::string>>(), c.labels[2]);
    EXPECT_EQ(object["sizes"]["tags"], c.sizes[1]);
    EXPECT_EQ(object["area"], c.area);
    start = end + 1;
  }
  EXPECT_EQ(start, jsonl.size());
}

TEST_F(ListingTest, TextBlocks) {
  auto labelled = labelled_concepts();
  labelled.resize(2);
  EXPECT_EQ(render_listing(labelled, ListingFormat::kText),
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
}

}  // namespace
