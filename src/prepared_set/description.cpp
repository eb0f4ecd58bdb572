/*
 * Turns what is known of a prepared set into JSON text and back. describe_set fills an ordered
 * object, so keys come out in the order they are inserted, while parse_set_description looks each
 * key up by name and does not depend on that order. The key constants below are shared by both
 * directions, which keeps what one writes readable by the other. The inputs, record count, stop
 * labels and program are written for the record and not read back.
 */
#include "prepared_set/description.h"

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/set_identity.h"

namespace {

// Entry k belongs to names[k] and stop_labels[k]; a different order here would file names under
// the wrong keys without any error.
constexpr const char* kColumnKeys[4] = {"users", "tags", "resources", "values"};
constexpr const char* kIdentityKey = "set";
constexpr const char* kBaseKey = "base";

// A fingerprint read from the description under `key`: nothing when the key
// is not there; throws `fault` when it is not a fingerprint (`what`).
template <typename Fault>
std::optional<std::string> fingerprint_at(const nlohmann::json& description, const char* key, const char* what,
                                          Fault fault) {
  const auto found = description.find(key);
  if (found == description.end()) return std::nullopt;
  // The type test must come first: get<std::string>() throws the JSON library's own exception on a
  // number or object.
  if (!found->is_string() || !is_fingerprint_text(found->get<std::string>())) {
    throw fault(std::string("a \"") + key + "\" that is not " + what);
  }
  return found->get<std::string>();
}

}  // namespace

std::string prepare_program_version() { return std::string(kPrepareProgram) + " " + QUADMINE_VERSION; }

std::string describe_set(const SetDescription& set, const PrepareProvenance& run) {
  nlohmann::ordered_json columns;
  for (size_t k = 0; k < 4; ++k) columns[kColumnKeys[k]] = set.names[k];
  nlohmann::ordered_json description;
  description["format"] = 1;
  description["columns"] = std::move(columns);
  // No grain is written as an explicit null; the reader treats null and a missing key alike.
  description["time"] = set.time ? nlohmann::ordered_json(*set.time) : nlohmann::ordered_json(nullptr);
  description["inputs"] = run.inputs;
  description["records"] = run.records;
  nlohmann::ordered_json stop = nlohmann::ordered_json::object();
  for (size_t k = 0; k < 4; ++k) {
    if (!run.stop_labels[k].empty()) stop[kColumnKeys[k]] = run.stop_labels[k];
  }
  if (!stop.empty()) description["stop_labels"] = std::move(stop);
  description["program"] = prepare_program_version();
  if (set.identity) description[kIdentityKey] = *set.identity;
  if (set.base) description[kBaseKey] = *set.base;
  return description.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

SetDescription parse_set_description(const std::string& text, const std::string& path) {
  const auto fault = [&](const std::string& what) {
    return label_failure(path + ": " + what + ", not as quadmine-prepare writes it");
  };
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next test catches both cases.
  const nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
  if (!description.is_object()) throw fault("not a JSON object");
  const auto format = description.find("format");
  if (format == description.end() || !format->is_number_integer()) {
    throw fault("no \"format\" number");
  }
  // Only an integer gets here: 1.0 is a float to the library and was refused above.
  if (*format != 1) {
    throw label_failure(path + ": format " + format->dump() +
                        " is not known to this quadmine-label (made by a newer "
                        "quadmine-prepare?)");
  }
  const auto columns = description.find("columns");
  if (columns == description.end() || !columns->is_object()) throw fault("no \"columns\" object");
  SetDescription out;
  for (size_t k = 0; k < 4; ++k) {
    const auto name = columns->find(kColumnKeys[k]);
    if (name == columns->end() || !name->is_string()) {
      throw fault(std::string("no column name for ") + kColumnKeys[k]);
    }
    out.names[k] = name->get<std::string>();
  }
  const auto time = description.find("time");
  if (time != description.end() && !time->is_null()) {
    if (!time->is_string()) throw fault("a \"time\" that is neither a grain nor null");
    out.time = time->get<std::string>();
  }
  out.identity = fingerprint_at(description, kIdentityKey, "a set identity", fault);
  out.base = fingerprint_at(description, kBaseKey, "a base fingerprint", fault);
  return out;
}
