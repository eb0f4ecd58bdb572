/*
 * Keeps the table of output formats and answers lookups in it by name, by default or as a whole.
 * The entries handed out are the table's own, which lasts as long as the program, so callers may
 * keep pointers to them.
 */
#include "label/formats/formats.h"

#include <array>

#include "label/formats/writers.h"

namespace {

// Order matters: the first entry is the default, and names are joined in this order.
constexpr std::array<LabelFormat, 4> kFormats = {{
    {"text", "", false, &make_text_writer},
    {"tsv", "", false, &make_tsv_writer},
    {"jsonl", "", false, &make_jsonl_writer},
    {"html", "one self-contained page to open in a browser, written once every concept is read", true,
     &make_html_writer},
}};

}  // namespace

std::span<const LabelFormat> label_formats() { return kFormats; }

const LabelFormat* find_label_format(std::string_view name) {
  for (const LabelFormat& format : kFormats) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

const LabelFormat& default_label_format() { return kFormats.front(); }

std::string label_format_names(std::string_view between, std::string_view last) {
  std::string names;
  for (size_t i = 0; i < kFormats.size(); ++i) {
    // With four names, `between` precedes the second and third, `last` the fourth.
    if (i > 0) names += i + 1 == kFormats.size() ? last : between;
    names += kFormats[i].name;
  }
  return names;
}
