#ifndef QUADMINE_CLOSED_INTERNALS_TOP_CONCEPTS_H_
#define QUADMINE_CLOSED_INTERNALS_TOP_CONCEPTS_H_

// --top K: a sink in front of the real one that keeps the K concepts of
// largest area and hands them over, in the order they came, at the end.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "closed/closed_miner.h"

namespace quadmine_closed {

// Keeps, of the concepts it takes, the `keep` of largest area (the product
// of the four set sizes), ties going to the one taken first, each with its
// number of absent tuples. The concepts must come in the output order (as
// mine_closed_concepts hands them over): the order taken stands for it.
//
// floor() is 0 until `keep` concepts are held, then the smallest area held.
// It only rises, and a concept of area at most the floor that comes later
// can never be kept (`keep` earlier ones have at least its area), so a
// search may leave out any part whose concepts all have at most that area.
// Memory grows with `keep` concepts, not with the concepts taken.
class TopConcepts : public ConceptSink {
 public:
  // `keep` at least 1; `sink` must outlive this object.
  TopConcepts(uint64_t keep, ConceptSink& sink);

  void take(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
            std::span<const int32_t> values, uint64_t absent) override;

  // The area a concept must pass to be kept, readable from any thread.
  const std::atomic<uint64_t>& floor() const { return floor_; }

  // Hands the concepts held to the sink in the order they were taken, and
  // returns their number; call once. Throws what the sink throws.
  uint64_t finish();

 private:
  struct Held {
    uint64_t area;
    uint64_t position;  // order taken
    uint64_t absent;
    std::vector<int32_t> ids;  // the four sets one after the other
    std::array<uint32_t, 4> sizes;
  };
  // Heap order: the held concept that goes first when a better one comes
  // (the smallest area, the latest among equal areas) is at the front.
  static bool better(const Held& x, const Held& y) {
    return x.area != y.area ? x.area > y.area : x.position < y.position;
  }

  const uint64_t keep_;
  ConceptSink& sink_;
  std::vector<Held> held_;  // a heap by `better`: the worst in front
  uint64_t taken_ = 0;
  std::atomic<uint64_t> floor_{0};
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_TOP_CONCEPTS_H_
