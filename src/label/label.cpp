#include "label/label.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

#include "common/result_file.h"
#include "label/failure.h"

namespace {

constexpr const char* kDictionaryFiles[4] = {"users.dict", "tags.dict", "resources.dict",
                                             "values.dict"};

// The rest of `in`, or nothing when reading fails.
std::optional<std::string> read_whole(std::istream& in) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

UserError output_failure(const std::string& path, const std::string& reason) {
  return label_failure("cannot write " + path + ": " + reason);
}

}  // namespace

std::vector<LabelledConcept> read_labelled_concepts(const LabelOptions& options) {
  std::array<std::optional<Dictionary>, 4> dictionaries;
  std::array<const Dictionary*, 4> lookups{};
  for (size_t k = 0; k < 4; ++k) {
    std::string path = options.dictionaries[k];
    if (path.empty() && !options.dictionary_directory.empty()) {
      path = options.dictionary_directory + "/" + kDictionaryFiles[k];
    }
    if (path.empty()) continue;
    dictionaries[k].emplace();
    dictionaries[k]->load(path, k == 2 ? DictionaryLayout::kUrl : DictionaryLayout::kTag);
    lookups[k] = &*dictionaries[k];
  }

  std::optional<std::string> content;
  const bool standard_input = options.result == "-";
  const std::string result_name = standard_input ? "standard input" : options.result;
  if (standard_input) {
    content = read_whole(std::cin);
    if (!content) throw label_failure("cannot read standard input");
  } else {
    std::ifstream in(options.result, std::ios::binary);
    if (in) content = read_whole(in);
    if (!content) {
      throw label_failure("cannot read result file " + options.result + ": " +
                          std::strerror(errno));
    }
  }

  return label_concepts(parse_result_file(*content, result_name), lookups);
}

void run_label(const LabelOptions& options, std::ostream& out) {
  std::vector<LabelledConcept> labelled = read_labelled_concepts(options);
  order_concepts(options.sort, options.top, &labelled);
  out << render_listing(labelled, options.format);
  out.flush();
  if (!out) throw label_failure("cannot write the listing");
}

void write_output_file(const std::string& path, std::string_view content) {
  ResultFile file(path, output_failure);
  file.write(content);
  file.commit();
}
