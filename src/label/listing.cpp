#include "label/listing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "label/report.h"

namespace {

constexpr const char* kDimensionNames[4] = {"users", "tags", "resources", "values"};
constexpr const char* kHex = "0123456789ABCDEF";

void append_hex_escape(unsigned char byte, std::string* out) {
  out->push_back('%');
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Appends `text` with control bytes, and the bytes of `also`, written %XX.
void append_escaped(std::string_view text, std::string_view also, std::string* out) {
  for (char c : text) {
    if (is_control(static_cast<unsigned char>(c)) || also.find(c) != std::string_view::npos) {
      append_hex_escape(static_cast<unsigned char>(c), out);
    } else {
      out->push_back(c);
    }
  }
}

void append_list(const std::vector<std::string>& labels, std::string_view separator,
                 std::string_view also, std::string* out) {
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out->append(separator);
    append_escaped(labels[i], also, out);
  }
}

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
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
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

class TextWriter : public ListingWriter {
 public:
  TextWriter(const ColumnNames& names, std::ostream& out) : out_(out) {
    absent_head_ = "  absent:";
    size_t width = 0;
    std::array<std::string, 4> shown;
    for (size_t k = 0; k < 4; ++k) {
      append_escaped(column_heading(names, k), "", &shown[k]);
      width = std::max(width, shown[k].size());
    }
    for (size_t k = 0; k < 4; ++k) {
      heads_[k] = "  " + shown[k] + ":" + std::string(width - shown[k].size() + 1, ' ');
    }
  }

  void write(const LabelledConcept& c) override {
    text_.clear();
    if (written_) text_.push_back('\n');
    written_ = true;
    text_ += "Concept " + std::to_string(c.id) + ": " + std::to_string(c.sizes[0]) +
             " users x " + std::to_string(c.sizes[1]) + " tags x " + std::to_string(c.sizes[2]) +
             " resources x " + std::to_string(c.sizes[3]) + " values, area " +
             std::to_string(c.area) +
             (c.rows ? ", " + std::to_string(*c.rows) + (*c.rows == 1 ? " row" : " rows") : "") +
             (c.absent > 0 ? ", " + std::to_string(c.absent) + " absent" : "") + "\n";
    for (size_t k = 0; k < 4; ++k) {
      text_ += heads_[k];
      append_list(c.labels[k], " | ", "", &text_);
      text_.push_back('\n');
    }
    for (const std::array<std::string, 4>& tuple : c.missing) {
      text_ += absent_head_ + " (";
      for (size_t k = 0; k < 4; ++k) {
        if (k > 0) text_ += ", ";
        append_escaped(tuple[k], "", &text_);
      }
      text_ += ")\n";
    }
    out_ << text_;
  }

  void finish() override {}

 private:
  std::ostream& out_;
  std::array<std::string, 4> heads_;
  std::string absent_head_;
  std::string text_;
  bool written_ = false;
};

class TsvWriter : public ListingWriter {
 public:
  TsvWriter(const ColumnNames& names, std::ostream& out, ListingColumns columns)
      : out_(out), columns_(columns) {
    std::array<std::string, 4> shown;
    for (size_t k = 0; k < 4; ++k) append_escaped(column_heading(names, k), "%|", &shown[k]);
    header_ = "id";
    for (size_t k = 0; k < 4; ++k) header_ += "\t" + shown[k];
    for (size_t k = 0; k < 4; ++k) header_ += "\tn_" + shown[k];
    header_ += "\tarea\tabsent";
    if (columns_.rows) header_ += "\trows";
    if (columns_.missing) header_ += "\tmissing";
    header_ += "\n";
  }

  void write(const LabelledConcept& c) override {
    text_.clear();
    start();
    text_ += std::to_string(c.id);
    for (size_t k = 0; k < 4; ++k) {
      text_.push_back('\t');
      append_list(c.labels[k], "|", "%|", &text_);
    }
    for (size_t k = 0; k < 4; ++k) {
      text_.push_back('\t');
      text_ += std::to_string(c.sizes[k]);
    }
    text_.push_back('\t');
    text_ += std::to_string(c.area);
    text_.push_back('\t');
    text_ += std::to_string(c.absent);
    if (columns_.rows) text_ += "\t" + (c.rows ? std::to_string(*c.rows) : std::string());
    if (columns_.missing) {
      text_.push_back('\t');
      for (size_t i = 0; i < c.missing.size(); ++i) {
        if (i > 0) text_.push_back('|');
        for (size_t k = 0; k < 4; ++k) {
          if (k > 0) text_.push_back(';');
          append_escaped(c.missing[i][k], "%|;", &text_);
        }
      }
    }
    text_.push_back('\n');
    out_ << text_;
  }

  void finish() override {
    text_.clear();
    start();
    out_ << text_;
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    text_ += header_;
  }

  std::ostream& out_;
  ListingColumns columns_;
  std::string header_;
  std::string text_;
  bool started_ = false;
};

class JsonLinesWriter : public ListingWriter {
 public:
  JsonLinesWriter(const ColumnNames& names, std::ostream& out, ListingColumns columns)
      : out_(out), listing_columns_(columns) {
    if (!names) return;
    columns_ = nlohmann::ordered_json::object();
    for (size_t k = 0; k < 4; ++k) columns_[kDimensionNames[k]] = utf8_safe_label((*names)[k]);
  }

  void write(const LabelledConcept& c) override {
    nlohmann::ordered_json object;
    object["id"] = c.id;
    for (size_t k = 0; k < 4; ++k) {
      nlohmann::ordered_json& labels = object[kDimensionNames[k]] = nlohmann::ordered_json::array();
      for (const std::string& label : c.labels[k]) labels.push_back(utf8_safe_label(label));
    }
    nlohmann::ordered_json& sizes = object["sizes"];
    for (size_t k = 0; k < 4; ++k) sizes[kDimensionNames[k]] = c.sizes[k];
    object["area"] = c.area;
    object["absent"] = c.absent;
    if (listing_columns_.rows) object["rows"] = c.rows ? nlohmann::ordered_json(*c.rows) : nlohmann::ordered_json(nullptr);
    if (listing_columns_.missing) {
      nlohmann::ordered_json& missing = object["missing"] = nlohmann::ordered_json::array();
      for (const std::array<std::string, 4>& tuple : c.missing) {
        nlohmann::ordered_json& labels = missing.emplace_back(nlohmann::ordered_json::array());
        for (const std::string& label : tuple) labels.push_back(utf8_safe_label(label));
      }
    }
    if (!columns_.is_null()) object["columns"] = columns_;
    out_ << object.dump() << '\n';
  }

  void finish() override {}

 private:
  std::ostream& out_;
  ListingColumns listing_columns_;
  nlohmann::ordered_json columns_;
};

}  // namespace

std::string column_heading(const ColumnNames& names, size_t k) {
  if (!names || (*names)[k].empty()) return kDimensionNames[k];
  const std::string& name = (*names)[k];
  if (name.find_first_not_of("0123456789") == std::string::npos) return "column " + name;
  return name;
}

std::optional<ListingFormat> listing_format_named(std::string_view name) {
  if (name == "text") return ListingFormat::kText;
  if (name == "tsv") return ListingFormat::kTsv;
  if (name == "jsonl") return ListingFormat::kJsonl;
  if (name == "html") return ListingFormat::kHtml;
  return std::nullopt;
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
        std::string what = "code " + std::to_string(code) + " (" + kDimensionNames[k] +
                           ", concept " + std::to_string(id) + ") is not in dictionary " +
                           dictionary->name();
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
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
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

std::unique_ptr<ListingWriter> make_listing_writer(ListingFormat format, const ColumnNames& names,
                                                   std::ostream& out, ListingColumns columns) {
  switch (format) {
    case ListingFormat::kTsv:
      return std::make_unique<TsvWriter>(names, out, columns);
    case ListingFormat::kJsonl:
      return std::make_unique<JsonLinesWriter>(names, out, columns);
    case ListingFormat::kHtml: {
      Report heading;
      for (size_t k = 0; k < 4; ++k) heading.dimension_names[k] = column_heading(names, k);
      return make_report_writer(std::move(heading), out);
    }
    case ListingFormat::kText:
      break;
  }
  return std::make_unique<TextWriter>(names, out);
}
