#ifndef QUADMINE_TESTS_CLOSED_COLLECTING_SINK_H_
#define QUADMINE_TESTS_CLOSED_COLLECTING_SINK_H_

// Keeps every concept the exact mode's core hands over, in order.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "closed/closed_miner.h"

using Record = std::array<std::vector<int32_t>, 4>;  // users, tags, resources, values

class CollectingSink : public quadmine_closed::ConceptSink {
 public:
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d, uint64_t missing) override {
    absent.push_back(missing);
    records.push_back({std::vector<int32_t>(u.begin(), u.end()), std::vector<int32_t>(t.begin(), t.end()),
                       std::vector<int32_t>(r.begin(), r.end()), std::vector<int32_t>(d.begin(), d.end())});
  }
  std::vector<Record> records;
  std::vector<uint64_t> absent;  // of each record
};

#endif  // QUADMINE_TESTS_CLOSED_COLLECTING_SINK_H_
