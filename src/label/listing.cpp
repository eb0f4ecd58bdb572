#include "label/listing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "label/failure.h"

namespace {

constexpr const char* kDimensionNames[4] = {"users", "tags", "resources", "values"};
constexpr const char* kHex = "0123456789ABCDEF";

void append_hex_escape(unsigned char byte, std::string* out) {
  out->push_back('%');
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string text_list(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += " | ";
    for (char c : labels[i]) {
      const auto byte = static_cast<unsigned char>(c);
      if (is_control(byte)) {
        append_hex_escape(byte, &out);
      } else {
        out.push_back(c);
      }
    }
  }
  return out;
}

std::string tsv_list(const std::vector<std::string>& labels) {
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back('|');
    for (char c : labels[i]) {
      const auto byte = static_cast<unsigned char>(c);
      if (is_control(byte) || c == '%' || c == '|') {
        append_hex_escape(byte, &out);
      } else {
        out.push_back(c);
      }
    }
  }
  return out;
}

uint64_t saturated_product(const std::array<uint64_t, 4>& sizes) {
  uint64_t product = 1;
  for (uint64_t s : sizes) {
    if (__builtin_mul_overflow(product, s, &product)) return UINT64_MAX;
  }
  return product;
}

}  // namespace

std::vector<LabelledConcept> label_concepts(const std::vector<ResultConcept>& concepts,
                                            const std::array<const Dictionary*, 4>& dictionaries) {
  std::vector<LabelledConcept> out;
  out.reserve(concepts.size());
  for (size_t i = 0; i < concepts.size(); ++i) {
    LabelledConcept labelled;
    labelled.id = static_cast<int64_t>(i) + 1;
    for (size_t k = 0; k < 4; ++k) {
      const std::vector<int32_t>& ids = concepts[i].ids[k];
      labelled.sizes[k] = ids.size();
      for (int32_t code : ids) {
        if (dictionaries[k] == nullptr) {
          labelled.labels[k].push_back(std::to_string(code));
          continue;
        }
        const std::string* label = dictionaries[k]->find(code);
        if (label == nullptr) {
          throw label_failure("code " + std::to_string(code) + " (" + kDimensionNames[k] +
                              ", concept " + std::to_string(labelled.id) +
                              ") is not in dictionary " + dictionaries[k]->name());
        }
        labelled.labels[k].push_back(*label);
      }
    }
    labelled.area = saturated_product(labelled.sizes);
    out.push_back(std::move(labelled));
  }
  return out;
}

void order_concepts(SortKey key, size_t top, std::vector<LabelledConcept>* concepts) {
  const auto measure = [key](const LabelledConcept& c) -> uint64_t {
    switch (key) {
      case SortKey::kArea:
        return c.area;
      case SortKey::kUsers:
        return c.sizes[0];
      case SortKey::kTags:
        return c.sizes[1];
      case SortKey::kResources:
        return c.sizes[2];
      case SortKey::kValues:
        return c.sizes[3];
      case SortKey::kFile:
        break;
    }
    return 0;
  };
  std::stable_sort(concepts->begin(), concepts->end(),
                   [&](const LabelledConcept& a, const LabelledConcept& b) {
                     const uint64_t ma = measure(a), mb = measure(b);
                     return ma != mb ? ma > mb : a.id < b.id;
                   });
  if (top > 0 && concepts->size() > top) concepts->resize(top);
}

std::string render_listing(const std::vector<LabelledConcept>& concepts, ListingFormat format) {
  std::string out;
  switch (format) {
    case ListingFormat::kText:
      for (const LabelledConcept& c : concepts) {
        if (!out.empty()) out.push_back('\n');
        out += "Concept " + std::to_string(c.id) + ": " + std::to_string(c.sizes[0]) +
               " users x " + std::to_string(c.sizes[1]) + " tags x " +
               std::to_string(c.sizes[2]) + " resources x " + std::to_string(c.sizes[3]) +
               " values, area " + std::to_string(c.area) + "\n";
        static constexpr const char* kHeads[4] = {"  users:     ", "  tags:      ",
                                                  "  resources: ", "  values:    "};
        for (size_t k = 0; k < 4; ++k) {
          out += kHeads[k];
          out += text_list(c.labels[k]);
          out.push_back('\n');
        }
      }
      break;
    case ListingFormat::kTsv:
      out += "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\n";
      for (const LabelledConcept& c : concepts) {
        out += std::to_string(c.id);
        for (size_t k = 0; k < 4; ++k) {
          out.push_back('\t');
          out += tsv_list(c.labels[k]);
        }
        for (size_t k = 0; k < 4; ++k) {
          out.push_back('\t');
          out += std::to_string(c.sizes[k]);
        }
        out.push_back('\t');
        out += std::to_string(c.area);
        out.push_back('\n');
      }
      break;
    case ListingFormat::kJsonl:
      for (const LabelledConcept& c : concepts) {
        nlohmann::ordered_json object;
        object["id"] = c.id;
        for (size_t k = 0; k < 4; ++k) object[kDimensionNames[k]] = c.labels[k];
        nlohmann::ordered_json sizes;
        for (size_t k = 0; k < 4; ++k) sizes[kDimensionNames[k]] = c.sizes[k];
        object["sizes"] = sizes;
        object["area"] = c.area;
        out += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        out.push_back('\n');
      }
      break;
  }
  return out;
}
