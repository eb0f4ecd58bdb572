// JSON Lines: one object per concept, its labels always valid UTF-8
// (utf8_safe_label).

#include <nlohmann/json.hpp>

#include "label/formats/writers.h"

namespace {

// Builds one JSON object in memory for each concept and writes it as a single line. Keys come out
// in the order they are added, since ordered_json keeps insertion order.
class JsonLinesWriter : public ListingWriter {
 public:
  JsonLinesWriter(const ColumnNames& names, std::ostream& out, ListingColumns columns)
      : out_(out), listing_columns_(columns) {
    // Without names columns_ stays null, which write() takes as the sign to leave "columns" out.
    if (!names) return;
    columns_ = nlohmann::ordered_json::object();
    for (size_t k = 0; k < 4; ++k) columns_[dimension_name(k)] = utf8_safe_label((*names)[k]);
  }

  void write(const LabelledConcept& c) override {
    nlohmann::ordered_json object;
    object["id"] = c.id;
    for (size_t k = 0; k < 4; ++k) {
      // The reference is used up before the next key is added, because a new key may move the
      // values already in an ordered_json object.
      nlohmann::ordered_json& labels = object[dimension_name(k)] = nlohmann::ordered_json::array();
      for (const std::string& label : c.labels[k]) labels.push_back(utf8_safe_label(label));
    }
    nlohmann::ordered_json& sizes = object["sizes"];
    for (size_t k = 0; k < 4; ++k) sizes[dimension_name(k)] = c.sizes[k];
    object["area"] = c.area;
    object["absent"] = c.absent;
    // A concept without a row count still gets the key, with null, so the objects keep the same
    // keys.
    if (listing_columns_.rows) object["rows"] = c.rows ? nlohmann::ordered_json(*c.rows) : nlohmann::ordered_json(nullptr);
    if (listing_columns_.missing) {
      // Set to an array first, so that a concept with no missing tuples shows [] and not null.
      nlohmann::ordered_json& missing = object["missing"] = nlohmann::ordered_json::array();
      for (const std::array<std::string, 4>& tuple : c.missing) {
        nlohmann::ordered_json& labels = missing.emplace_back(nlohmann::ordered_json::array());
        for (const std::string& label : tuple) labels.push_back(utf8_safe_label(label));
      }
    }
    if (!columns_.is_null()) object["columns"] = columns_;
    // dump() throws on invalid UTF-8 by default, so strings from the input go through
    // utf8_safe_label first.
    out_ << object.dump() << '\n';
  }

  void finish() override {}

 private:
  std::ostream& out_;
  ListingColumns listing_columns_;
  nlohmann::ordered_json columns_;
};

}  // namespace

std::unique_ptr<ListingWriter> make_jsonl_writer(const ListingHeading& heading, std::ostream& out) {
  return std::make_unique<JsonLinesWriter>(heading.names, out, heading.columns);
}
