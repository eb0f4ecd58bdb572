#include "label/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "label/report_assets.h"

namespace {

// The page's embedded parts are closed by the first `</script` or `</style`,
// so they must hold none of their own.
static_assert(kReportJs.find("</script") == std::string_view::npos);
static_assert(kReportChartsJs.find("</script") == std::string_view::npos);
static_assert(kReportWordsJs.find("</script") == std::string_view::npos);
static_assert(kReportCss.find("</style") == std::string_view::npos);
static_assert(kReportPage.find("<script") == std::string_view::npos);

// Closes the content security policy to everything but what the page holds,
// so that nothing in it (a label included) can make the browser ask a
// network or a file for anything.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
    "<link rel=\"icon\" href=\"data:,\">\n"
    "<title>quadmine report</title>\n"
    "<style>\n";

// A JSON text of `value`, UTF-8 kept, invalid bytes replaced by U+FFFD.
std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Labels of one dimension, each written once in the page and referred to by
// its place.
class LabelTable {
 public:
  uint32_t place_of(const std::string& label) {
    const auto [it, added] = places_.try_emplace(label, static_cast<uint32_t>(labels_.size()));
    if (added) labels_.push_back(label);
    return it->second;
  }
  const std::vector<std::string>& labels() const { return labels_; }

 private:
  std::unordered_map<std::string, uint32_t> places_;
  std::vector<std::string> labels_;
};

// What the page's data needs to know of the concepts: whether their ids
// are 1, 2, ... in order, and whether any has a noise. Throws UserError for
// an id given twice or a noise that is not a number.
struct ConceptFacts {
  bool numbered = true;
  bool any_noise = false;
};

ConceptFacts check_concepts(const Report& report) {
  std::unordered_set<int64_t> seen;
  ConceptFacts facts;
  for (size_t i = 0; i < report.concepts.size(); ++i) {
    const ReportConcept& c = report.concepts[i];
    if (!seen.insert(c.id).second) {
      throw label_failure("report: concept id " + std::to_string(c.id) + " appears twice");
    }
    facts.numbered = facts.numbered && c.id == static_cast<int64_t>(i) + 1;
    if (c.noise) {
      if (!std::isfinite(*c.noise)) {
        throw label_failure("report: concept " + std::to_string(c.id) + " has a noise that is not a number");
      }
      facts.any_noise = true;
    }
  }
  return facts;
}

// Each concept's four sizes, and the places of its labels in `tables` (which
// gain each label once, in order of first use): two JSON arrays of integers.
std::pair<std::string, std::string> sizes_and_members(const Report& report, std::array<LabelTable, 4>& tables) {
  std::string sizes = "[";
  std::string members = "[";
  for (const ReportConcept& c : report.concepts) {
    for (const std::vector<std::string>& labels : c.labels) {
      if (sizes.size() > 1) sizes += ',';
      sizes += std::to_string(labels.size());
    }
    for (size_t k = 0; k < 4; ++k) {
      for (const std::string& label : c.labels[k]) {
        if (members.size() > 1) members += ',';
        members += std::to_string(tables[k].place_of(label));
      }
    }
  }
  return {sizes + ']', members + ']'};
}

// null when `none`, otherwise the JSON array of value(i) for each concept i.
template <typename Value>
std::string per_concept(const Report& report, bool none, Value value) {
  if (none) return "null";
  std::string array = "[";
  for (size_t i = 0; i < report.concepts.size(); ++i) {
    if (i > 0) array += ',';
    array += value(report.concepts[i]);
  }
  return array + ']';
}

// The page's data, as the script reads it: title, mode, thresholds, names,
// labels (four lists), ids (null when they are 1, 2, 3, ...), noise (null
// when no concept has one), rows (null unless every concept has them),
// missing (null when no concept lists any; else per concept the places of
// its missing tuples' labels, four by four), stop (per dimension the places
// of its stop labels), sizes (four per concept) and members (the
// places in labels of every set's members, set after set, concept after
// concept). Flat lists of numbers keep the page small and quick to read.
std::string report_data(const Report& report) {
  const ConceptFacts facts = check_concepts(report);
  std::array<LabelTable, 4> tables;
  const auto [sizes, members] = sizes_and_members(report, tables);
  // Made before the labels are written: a missing tuple's labels are
  // members of its concept's sets, and any other would be added here.
  const bool any_missing = std::any_of(report.concepts.begin(), report.concepts.end(),
                                       [](const ReportConcept& c) { return !c.missing.empty(); });
  const std::string missing = per_concept(report, !any_missing, [&](const ReportConcept& c) {
            std::string places = "[";
            for (const std::array<std::string, 4>& tuple : c.missing) {
              for (size_t k = 0; k < 4; ++k) {
                if (places.size() > 1) places += ',';
                places += std::to_string(tables[k].place_of(tuple[k]));
              }
            }
            return places + ']';
          });

  std::string data = "{\"title\":" + json_text(report.title);
  data += ",\"mode\":" + (report.mode.empty() ? "null" : json_text(report.mode));
  data += ",\"thresholds\":" + (report.thresholds ? json_text(*report.thresholds) : "null");
  data += ",\"names\":" + json_text(report.dimension_names);
  data += ",\"labels\":[";
  for (size_t k = 0; k < 4; ++k) {
    if (k > 0) data += ',';
    data += json_text(tables[k].labels());
  }
  data += "],\"ids\":" +
          per_concept(report, facts.numbered, [](const ReportConcept& c) { return std::to_string(c.id); });
  data += ",\"noise\":" + per_concept(report, !facts.any_noise, [](const ReportConcept& c) {
            return c.noise ? json_text(*c.noise) : std::string("null");
          });
  const bool all_rows = !report.concepts.empty() &&
                       std::all_of(report.concepts.begin(), report.concepts.end(),
                                   [](const ReportConcept& c) { return c.rows.has_value(); });
  data += ",\"rows\":" + per_concept(report, !all_rows, [](const ReportConcept& c) {
            return std::to_string(*c.rows);
          });
  data += ",\"missing\":" + missing;
  // The places of the stop labels among each dimension's labels.
  data += ",\"stop\":[";
  for (size_t k = 0; k < 4; ++k) {
    if (k > 0) data += ',';
    std::string places = "[";
    const std::vector<std::string>& labels = tables[k].labels();
    for (size_t i = 0; i < labels.size(); ++i) {
      if (!report.stop_labels.holds(k, labels[i])) continue;
      if (places.size() > 1) places += ',';
      places += std::to_string(i);
    }
    data += places + ']';
  }
  data += "],\"sizes\":" + sizes + ",\"members\":" + members + "}";
  return data;
}

// `data` made safe inside a script element: a `<` only occurs in JSON
// strings, where \u003c means the same and cannot close the element.
std::string script_safe(const std::string& data) {
  std::string out;
  out.reserve(data.size());
  for (char c : data) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

void write_report(const Report& report, std::ostream& out) {
  const std::string data = script_safe(report_data(report));
  out << kHead << kReportCss << "</style>\n</head>\n<body>\n" << kReportPage
      << "<script type=\"application/json\" id=\"report-data\">" << data << "</script>\n<script>\n"
      << kReportWordsJs << kReportJs << kReportChartsJs << "</script>\n</body>\n</html>\n";
}

std::array<int64_t, 4> parse_thresholds(std::string_view text) {
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == ',' || c == '\t') c = ' ';
  }
  std::istringstream in(spaced);
  std::array<int64_t, 4> thresholds{};
  for (int64_t& t : thresholds) {
    if (!(in >> t) || t < 1) {
      throw label_failure("--thresholds takes four minimum sizes, each at least 1, such as \"2 2 2 2\"; not \"" +
                          std::string(text) + "\"");
    }
  }
  std::string rest;
  if (in >> rest) {
    throw label_failure("--thresholds takes four minimum sizes, each at least 1, such as \"2 2 2 2\"; not \"" +
                        std::string(text) + "\"");
  }
  return thresholds;
}
