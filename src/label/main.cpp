// quadmine-label [OPTIONS] [RESULT]
// Prints the concepts of a quadmine result file with their labels.

#include <iostream>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>

#include "common/error.h"
#include "common/interruption.h"
#include "label/label.h"
#include "label/report.h"

int main(int argc, char** argv) {
  CLI::App app{"Prints the concepts of a quadmine result file with their labels.",
               "quadmine-label"};
  LabelOptions options;
  const std::map<std::string, ListingFormat> formats = {
      {"text", ListingFormat::kText}, {"tsv", ListingFormat::kTsv},
      {"jsonl", ListingFormat::kJsonl}};
  const std::map<std::string, SortKey> sorts = {
      {"file", SortKey::kFile},   {"area", SortKey::kArea},
      {"users", SortKey::kUsers}, {"tags", SortKey::kTags},
      {"resources", SortKey::kResources}, {"values", SortKey::kValues}};
  std::string format = "text";
  std::string output;
  std::string thresholds;
  ReportOptions report;
  app.add_option("result", options.result,
                 "Result file (default quadri_concepts.txt; `-`: standard input)");
  app.add_option("--dicts", options.dictionary_directory,
                 "Directory with users.dict, tags.dict, resources.dict, values.dict");
  app.add_option("--users", options.dictionaries[0], "User dictionary (tag layout)");
  app.add_option("--tags", options.dictionaries[1], "Tag dictionary (tag layout)");
  app.add_option("--resources", options.dictionaries[2], "Resource dictionary (url layout)");
  app.add_option("--values", options.dictionaries[3], "Fourth-value dictionary (tag layout)");
  app.add_option("--format", format,
                 "text (default), tsv, jsonl, or html (one self-contained page to open in a browser)")
      ->check(CLI::IsMember({"text", "tsv", "jsonl", "html"}));
  app.add_option("--sort", options.sort,
                 "file (default), area, users, tags, resources or values (largest first)")
      ->transform(CLI::CheckedTransformer(sorts));
  app.add_option("--top", options.top, "Print only the first N concepts")
      ->check(CLI::PositiveNumber);
  app.add_option("-o,--output", output,
                 "Write to FILE, replaced once complete, instead of standard output");
  app.add_option("--thresholds", thresholds,
                 "html: the minimum sizes the result was mined with, such as \"2 2 2 2\"");
  app.add_option("--mode", report.mode, "html: the mode that mined the result, closed or default")
      ->check(CLI::IsMember({"closed", "default"}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  // The one place where failures end: see common/error.h.
  return exit_status_of("quadmine-label", [&] {
    if (!thresholds.empty()) report.thresholds = parse_thresholds(thresholds);
    std::ostringstream buffer;
    std::ostream& out = output.empty() ? std::cout : buffer;
    if (format == "html") {
      run_report(options, report, out);
    } else {
      options.format = formats.at(format);
      run_label(options, out);
    }
    if (!output.empty()) {
      install_interruption_handlers();
      write_output_file(output, buffer.str());
    }
  });
}
