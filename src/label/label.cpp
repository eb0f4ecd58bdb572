#include "label/label.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

constexpr const char* kProgram = "quadmine-label: ";
constexpr const char* kDictionaryFiles[4] = {"users.dict", "tags.dict", "resources.dict",
                                             "values.dict"};

bool read_whole(std::istream& in, std::string* content) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *content = buffer.str();
  return !in.bad();
}

}  // namespace

int run_label(const LabelOptions& options, std::ostream& out, std::ostream& messages) {
  std::array<std::optional<Dictionary>, 4> dictionaries;
  std::array<const Dictionary*, 4> lookups{};
  for (size_t k = 0; k < 4; ++k) {
    std::string path = options.dictionaries[k];
    if (path.empty() && !options.dictionary_directory.empty()) {
      path = options.dictionary_directory + "/" + kDictionaryFiles[k];
    }
    if (path.empty()) continue;
    std::string error;
    dictionaries[k].emplace();
    if (!dictionaries[k]->load(path, k == 2 ? DictionaryLayout::kUrl : DictionaryLayout::kTag,
                               &error)) {
      messages << kProgram << error << "\n";
      return 1;
    }
    lookups[k] = &*dictionaries[k];
  }

  std::string content;
  const bool standard_input = options.result == "-";
  const std::string result_name = standard_input ? "standard input" : options.result;
  if (standard_input) {
    if (!read_whole(std::cin, &content)) {
      messages << kProgram << "cannot read standard input\n";
      return 1;
    }
  } else {
    std::ifstream in(options.result, std::ios::binary);
    if (!in || !read_whole(in, &content)) {
      messages << kProgram << "cannot read result file " << options.result << ": "
               << std::strerror(errno) << "\n";
      return 1;
    }
  }

  std::vector<ResultConcept> concepts;
  std::string error;
  if (!parse_result_file(content, &concepts, &error)) {
    messages << kProgram << result_name << ": malformed result file: " << error << "\n";
    return 1;
  }
  std::vector<LabelledConcept> labelled;
  if (!label_concepts(concepts, lookups, &labelled, &error)) {
    messages << kProgram << error << "\n";
    return 1;
  }
  order_concepts(options.sort, options.top, &labelled);
  out << render_listing(labelled, options.format);
  out.flush();
  if (!out) {
    messages << kProgram << "cannot write the listing\n";
    return 1;
  }
  return 0;
}
