// The K best concepts by area: ties, fewer concepts than K, the floor the
// searches read, and the absent tuples carried to the real sink.

#include "closed/internals/top_concepts.h"
#include "collecting_sink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quadmine_closed::TopConcepts;

// A concept of area `area` (users 1..area, one of the rest) named by its
// tag, so that records can be told apart.
struct Given {
  int32_t area;
  int32_t name;
  // Defaults to 0, so the table rows below can give just an area and a name, as in {5, 11}.
  uint64_t absent = 0;
};

// Only the user set varies in size; the three others hold one element each, so the product of the
// four sizes is g.area. {5, 11} becomes users 1 to 5 with tag 11, of area 5 * 1 * 1 * 1 = 5.
void give(TopConcepts& top, const Given& g) {
  std::vector<int32_t> users;
  for (int32_t u = 1; u <= g.area; ++u) users.push_back(u);
  const std::vector<int32_t> tag{g.name}, one{7};
  top.take(users, tag, one, one, g.absent);
}

// Reads back the tag that give() stored as the second set of the record, in the order the sink
// received the records.
std::vector<int32_t> names(const CollectingSink& sink) {
  std::vector<int32_t> out;
  for (const Record& r : sink.records) out.push_back(r[1][0]);
  return out;
}

TEST(TopConceptsTest, KeepsTheLargestAreasInTheOrderTaken) {
  struct Case {
    const char* name;
    uint64_t keep;
    std::vector<Given> given;
    std::vector<int32_t> expected;  // names, in the order handed over
  } const cases[] = {
      {"largest areas, order kept", 2, {{1, 10}, {5, 11}, {2, 12}, {4, 13}}, {11, 13}},
      {"a tie goes to the earlier", 2, {{3, 10}, {3, 11}, {3, 12}}, {10, 11}},
      {"a later tie does not displace", 1, {{2, 10}, {5, 11}, {5, 12}, {1, 13}}, {11}},
      {"a tie at the floor among larger ones", 3, {{2, 10}, {9, 11}, {2, 12}, {9, 13}, {2, 14}}, {10, 11, 13}},
      {"K above the count: all of them", 10, {{1, 10}, {3, 11}, {2, 12}}, {10, 11, 12}},
      {"nothing taken", 3, {}, {}},
  };
  // In the fourth case, 10, 11 and 12 fill the three places with areas 2, 9 and 2. Then 13, of
  // area 9, displaces 12, the later of the two smallest, and 14 only ties with the floor, which
  // leaves 10, 11 and 13.
  for (const Case& c : cases) {
    CollectingSink sink;
    TopConcepts top(c.keep, sink);
    for (const Given& g : c.given) give(top, g);
    EXPECT_TRUE(sink.records.empty()) << c.name << ": nothing before finish";
    EXPECT_EQ(top.finish(), c.expected.size()) << c.name;
    EXPECT_EQ(names(sink), c.expected) << c.name;
  }
}

// The floor stays 0 while fewer than two concepts are held, then is the smaller of the two held
// areas. Areas 4 and 2 give 2; 1 is turned away; 6 displaces 2 and gives 4; a second 4 only ties;
// 9 displaces 4 and gives 6. Names count from 0, so the survivors, of areas 6 and 9, are 3 and 5.
TEST(TopConceptsTest, FloorIsTheKthAreaOnceKAreHeld) {
  CollectingSink sink;
  TopConcepts top(2, sink);
  const struct {
    int32_t area;
    uint64_t floor;
  } steps[] = {{4, 0}, {2, 2}, {1, 2}, {6, 4}, {4, 4}, {9, 6}};
  int32_t name = 0;
  for (const auto& step : steps) {
    give(top, {step.area, name++});
    EXPECT_EQ(top.floor().load(), step.floor) << "after area " << step.area;
  }
  top.finish();
  EXPECT_EQ(names(sink), (std::vector<int32_t>{3, 5}));
}

TEST(TopConceptsTest, CarriesTheSetsAndTheAbsentTuples) {
  CollectingSink sink;
  TopConcepts top(2, sink);
  const std::vector<int32_t> users{-4, 9}, tags{3}, resources{100, 200, 300}, values{INT32_MIN, INT32_MAX};
  // This concept has area 2 * 1 * 3 * 2 = 12, so the later one of area 24 displaces the one of
  // area 1, whose absent count of 0 must not reach the sink.
  top.take(users, tags, resources, values, 5);
  give(top, {1, 50, 0});
  give(top, {24, 51, 7});
  ASSERT_EQ(top.finish(), 2u);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0], (Record{users, tags, resources, values}));
  EXPECT_EQ(sink.absent, (std::vector<uint64_t>{5, 7}));
  EXPECT_EQ(sink.records[1][1], std::vector<int32_t>{51});
}

class FailingSink : public quadmine_closed::ConceptSink {
 public:
  void take(std::span<const int32_t>, std::span<const int32_t>, std::span<const int32_t>,
            std::span<const int32_t>, uint64_t) override {
    throw std::runtime_error("disk full");
  }
};

TEST(TopConceptsTest, SinkFailureReachesTheCallerOfFinish) {
  FailingSink failing;
  TopConcepts top(1, failing);
  // Stands outside EXPECT_THROW: an exception here would fail the test, as the sink is to be
  // called by finish() alone.
  give(top, {2, 1});
  EXPECT_THROW(top.finish(), std::runtime_error);
}

}  // namespace
