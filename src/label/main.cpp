// quadmine-label [OPTIONS] [RESULT]
// Prints the concepts of a quadmine result file with their labels.

#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

#include "common/error.h"
#include "label/label.h"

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
  app.add_option("result", options.result,
                 "Result file (default quadri_concepts.txt; `-`: standard input)");
  app.add_option("--dicts", options.dictionary_directory,
                 "Directory with users.dict, tags.dict, resources.dict, values.dict");
  app.add_option("--users", options.dictionaries[0], "User dictionary (tag layout)");
  app.add_option("--tags", options.dictionaries[1], "Tag dictionary (tag layout)");
  app.add_option("--resources", options.dictionaries[2], "Resource dictionary (url layout)");
  app.add_option("--values", options.dictionaries[3], "Fourth-value dictionary (tag layout)");
  app.add_option("--format", options.format, "text (default), tsv or jsonl")
      ->transform(CLI::CheckedTransformer(formats));
  app.add_option("--sort", options.sort,
                 "file (default), area, users, tags, resources or values (largest first)")
      ->transform(CLI::CheckedTransformer(sorts));
  app.add_option("--top", options.top, "Print only the first N concepts")
      ->check(CLI::PositiveNumber);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  // The one place where failures end: see common/error.h.
  return exit_status_of("quadmine-label", [&] { run_label(options, std::cout); });
}
