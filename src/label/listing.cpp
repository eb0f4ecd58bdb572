/*
 * Turns a result record's codes into label text, sizes and an area, and gives the orderings,
 * headings and byte-level escaping that listings need. label_concept starts each concept afresh in
 * a reused object, so rows and missing tuples have to be added after it, and hide_stop_labels
 * comes later still because it filters the text already filled in. Sizes and area come from the
 * codes, which is why hiding labels leaves them alone. No function here keeps state between calls.
 */
#include "label/listing.h"

#include <algorithm>

#include "common/error.h"

namespace {

// Sizes of 2^32, 2^32, 1 and 1 overflow at the second factor and give 2^64 - 1, so a huge concept
// sorts as largest instead of wrapping round to a small area.
uint64_t saturated_product(const std::array<uint64_t, 4>& sizes) {
  uint64_t product = 1;
  for (uint64_t s : sizes) {
    if (__builtin_mul_overflow(product, s, &product)) return UINT64_MAX;
  }
  return product;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when
// its first byte does not begin one (the Unicode standard's table 3-7: no
// overlong forms, no surrogates, nothing past U+10FFFF).
size_t utf8_sequence_length(std::string_view text) {
  // Byte 0 is read without a bounds check, so `text` must not be empty. The cast keeps bytes from
  // 0x80 up from comparing as negative where char is signed.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    // The size test comes first, so a sequence cut off by the end of the text yields 0.
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // Only the second byte's range depends on the lead: E0 80 80 fails because E0 needs at least
    // A0 there.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

const char* dimension_name(size_t k) {
  static constexpr const char* kNames[4] = {"users", "tags", "resources", "values"};
  return kNames[k];
}

std::string column_heading(const ColumnNames& names, size_t k) {
  // An empty name must leave here, since the digits test below would also accept it.
  if (!names || (*names)[k].empty()) return dimension_name(k);
  const std::string& name = (*names)[k];
  if (name.find_first_not_of("0123456789") == std::string::npos) return "column " + name;
  return name;
}

std::optional<SortKey> sort_key_named(std::string_view name) {
  if (name == "file") return SortKey::kFile;
  if (name == "area") return SortKey::kArea;
  if (name == "users") return SortKey::kUsers;
  if (name == "tags") return SortKey::kTags;
  if (name == "resources") return SortKey::kResources;
  if (name == "values") return SortKey::kValues;
  if (name == "rows") return SortKey::kRows;
  return std::nullopt;
}

uint64_t sort_measure(SortKey key, const std::array<uint64_t, 4>& sizes) {
  switch (key) {
    case SortKey::kArea:
      return saturated_product(sizes);
    case SortKey::kUsers:
      return sizes[0];
    case SortKey::kTags:
      return sizes[1];
    case SortKey::kResources:
      return sizes[2];
    case SortKey::kValues:
      return sizes[3];
    // Listing::measure answers kRows from the support index before it gets here.
    case SortKey::kFile:
    case SortKey::kRows:
      break;
  }
  return 0;
}

void label_concept(const ResultConcept& record, int64_t id,
                   const std::array<const Dictionary*, 4>& dictionaries, LabelledConcept* out) {
  out->id = id;
  for (size_t k = 0; k < 4; ++k) {
    const std::vector<int32_t>& codes = record.ids[k];
    std::vector<std::string>& labels = out->labels[k];
    // Strings kept from the previous concept are all overwritten below.
    labels.resize(codes.size());
    out->sizes[k] = codes.size();
    const Dictionary* dictionary = dictionaries[k];
    for (size_t i = 0; i < codes.size(); ++i) {
      const int32_t code = codes[i];
      if (dictionary == nullptr) {
        labels[i] = std::to_string(code);
        continue;
      }
      const std::string* label = dictionary->find(code);
      if (label == nullptr) {
        std::string what = "code " + std::to_string(code) + " (" + dimension_name(k) +
                           ", concept " + std::to_string(id) + ") is not in dictionary " +
                           dictionary->name();
        // The empty case is tested first, so smallest() and largest() are asked only of a
        // dictionary with codes. With codes 0 to 9, a missing 12 gets the range and a missing 5
        // does not.
        if (dictionary->size() == 0 || code < dictionary->smallest() ||
            code > dictionary->largest()) {
          what += dictionary->size() == 0
                      ? ", which is empty"
                      : ", whose codes run from " + std::to_string(dictionary->smallest()) +
                            " to " + std::to_string(dictionary->largest());
          what += ": the result does not come from the base of these dictionaries";
        }
        throw label_failure(what);
      }
      labels[i].assign(*label);
    }
  }
  out->area = saturated_product(out->sizes);
  out->absent = record.absent;
  out->rows.reset();
  // add_support appends to this list, so leftovers would pass to the next concept.
  out->missing.clear();
}

void hide_stop_labels(const StopLabels& stop_labels, LabelledConcept* concept_record) {
  if (stop_labels.empty()) return;
  for (size_t k = 0; k < 4; ++k) {
    std::vector<std::string>& labels = concept_record->labels[k];
    labels.erase(std::remove_if(labels.begin(), labels.end(),
                                [&](const std::string& label) { return stop_labels.holds(k, label); }),
                 labels.end());
  }
}

std::string utf8_safe_label(std::string_view label) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(label.size());
  while (!label.empty()) {
    const size_t length = utf8_sequence_length(label);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(label.front());
      out.append(kReplacement);
      // The byte is at least 0x80 here, so two bytes encode it: E9 gives C3 A9.
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
      // Only one byte is dropped, so in E2 41 the 41 is examined again and kept as "A".
      label.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = label.substr(0, length);
    if (sequence == kReplacement) out.append(kReplacement);
    out.append(sequence);
    label.remove_prefix(length);
  }
  return out;
}
