#ifndef QUADMINE_TESTS_CLOSED_TEXT_SINK_H_
#define QUADMINE_TESTS_CLOSED_TEXT_SINK_H_

// A sink that writes each concept as a line of text, through its formatter
// or not: the bytes of both paths of the hand-over, to compare.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "closed/closed_miner.h"

// "u,u;t;r;d" then " N" with absent tuples, and a line end.
class LineFormatter : public quadmine_closed::ConceptFormatter {
 public:
  void format(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
              std::span<const int32_t> d, uint64_t absent, std::string& out) const override {
    const std::span<const int32_t> sets[4] = {u, t, r, d};
    for (size_t k = 0; k < 4; ++k) {
      if (k > 0) out += ';';
      for (size_t i = 0; i < sets[k].size(); ++i) {
        if (i > 0) out += ',';
        out += std::to_string(sets[k][i]);
      }
    }
    if (absent > 0) {
      out += ' ';
      out += std::to_string(absent);
    }
    out += '\n';
  }
};

// Writes every concept's line to `text`; offers its formatter only when
// `formats` is true, and counts the concepts that came each way.
class TextSink : public quadmine_closed::ConceptSink {
 public:
  explicit TextSink(bool formats) : formats_(formats) {}
  void take(std::span<const int32_t> u, std::span<const int32_t> t, std::span<const int32_t> r,
            std::span<const int32_t> d, uint64_t absent) override {
    lines_.format(u, t, r, d, absent, text);
    ++taken;
  }
  const quadmine_closed::ConceptFormatter* formatter() override { return formats_ ? &lines_ : nullptr; }
  void take_formatted(std::string_view bytes) override {
    text.append(bytes);
    ++formatted;
  }

  std::string text;
  uint64_t taken = 0;      // through take
  uint64_t formatted = 0;  // through take_formatted

 private:
  const bool formats_;
  const LineFormatter lines_;
};

#endif  // QUADMINE_TESTS_CLOSED_TEXT_SINK_H_
