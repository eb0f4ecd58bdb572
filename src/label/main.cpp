// quadmine-label [OPTIONS] [RESULT]
// Prints the concepts of a quadmine result file with their labels.

#include <charconv>
#include <csignal>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "common/error.h"
#include "common/interruption.h"
#include "label/formats/formats.h"
#include "label/label.h"
#include "label/report.h"

namespace {

// A count of concepts: digits only, at least 1.
size_t parse_count(const std::string& option, const std::string& text) {
  size_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::result_out_of_range && text.find_first_not_of("0123456789") ==
                                                     std::string::npos) {
    throw label_failure(option + " " + text + ": too large (at most " +
                        std::to_string(SIZE_MAX) + ")");
  }
  if (error != std::errc() || stop != end || value == 0) {
    throw label_failure(option + " wants a whole number from 1 up, not '" + text + "'");
  }
  return value;
}

// What the command line asks for.
struct CommandLine {
  LabelOptions options;
  std::string output;  // the file -o names; empty for standard output
};

// Parses the command line into `app`'s options: false once --help or
// --version has been answered. Throws UserError (common/error.h), one
// line, for a bad command line.
bool parse_or_refuse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) {
      app.exit(error);
      return false;
    }
    std::string what = error.what();
    // CLI11 says "--top: 1 required N missing".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        what.find(": ") != std::string::npos) {
      what = what.substr(0, what.find(": ")) + " needs a value";
    }
    for (char& c : what) {
      if (c == '\n') c = ' ';
    }
    throw label_failure(what + " (see --help)");
  }
  return true;
}

// The listing format --format names; throws UserError for any other word.
const LabelFormat& listing_format_of(const std::string& format) {
  const LabelFormat* listing_format = find_label_format(format);
  if (listing_format == nullptr) {
    throw label_failure("--format wants " + label_format_names(", ", " or ") + ", not '" + format + "'");
  }
  return *listing_format;
}

// What --help says of --format: the default, then each format's note.
std::string format_help() {
  std::string help = "Listing format (default " + std::string(default_label_format().name) + ")";
  for (const LabelFormat& format : label_formats()) {
    if (!format.note.empty()) help += "; " + std::string(format.name) + ": " + std::string(format.note);
  }
  return help;
}

// The order --sort names; throws UserError for any other word.
SortKey sort_key_of(const std::string& sort) {
  const std::optional<SortKey> sort_key = sort_key_named(sort);
  if (!sort_key) {
    throw label_failure("--sort wants file, area, users, tags, resources, values or rows, not '" + sort + "'");
  }
  return *sort_key;
}

// The command line, or nothing once --help or --version has been answered.
// Throws UserError (common/error.h), one line, for a bad command line.
std::optional<CommandLine> read_command_line(int argc, char** argv) {
  CLI::App app{"Prints the concepts of a quadmine result file with their labels.",
               "quadmine-label"};
  app.set_version_flag("--version", "quadmine-label " QUADMINE_VERSION);
  CommandLine command;
  LabelOptions& options = command.options;
  std::string format(default_label_format().name);
  std::string sort = "file";
  std::string top;
  std::string thresholds;
  app.add_option("result", options.result,
                 "Result file (default quadri_concepts.txt; `-`: standard input)")
      ->type_name("FILE");
  app.add_option("--dicts", options.dictionary_directory,
                 "Directory with users.dict, tags.dict, resources.dict, values.dict (and the "
                 "column names in prepare.json) as quadmine-prepare writes them")
      ->type_name("DIR");
  app.add_flag("--any-set", options.any_set,
               "Label with the dictionaries of --dicts DIR even a result mined from another base than "
               "DIR's (which is refused otherwise: its labels would be wrong)");
  app.add_option("--users", options.dictionaries[0], "User dictionary (tag layout)")
      ->type_name("FILE");
  app.add_option("--tags", options.dictionaries[1], "Tag dictionary (tag layout)")
      ->type_name("FILE");
  app.add_option("--resources", options.dictionaries[2], "Resource dictionary (url layout)")
      ->type_name("FILE");
  app.add_option("--values", options.dictionaries[3], "Fourth-value dictionary (tag layout)")
      ->type_name("FILE");
  app.add_option("--format", format, format_help())->type_name(label_format_names("|", "|"));
  app.add_option("--sort", sort,
                 "Order: file (default) prints each concept as soon as it is read; the others, "
                 "largest first, read the whole result before printing, keeping for each "
                 "concept its size and position (its codes when the result is a pipe); rows "
                 "needs the counts.txt of --dicts DIR")
      ->type_name("file|area|users|tags|resources|values|rows");
  app.add_option("--top", top, "Print only the first N concepts (in file order, stop reading there)")
      ->type_name("N");
  app.add_option("-o,--output", command.output,
                 "Write to FILE, replaced once complete, instead of standard output")
      ->type_name("FILE");
  app.add_option("--thresholds", thresholds,
                 "html: the minimum sizes the result was mined with, such as \"2 2 2 2\"")
      ->type_name("\"U T R D\"");
  app.add_option("--mode", options.mode, "html: the mode that mined the result")
      ->type_name("closed|default");
  app.add_flag("--missing", options.missing,
               "List each concept's tuples that the base lacks (a result mined with --noise); "
               "needs --dicts DIR with the counts.txt of quadmine-prepare");
  std::vector<std::string> stop_label_options;
  std::vector<std::string> stop_label_files;
  app.add_option("--stop-label", stop_label_options,
                 "Hide this label of this set from the lists and the report's charts (sizes "
                 "and areas stay the concepts' own); repeat it for more")
      ->type_name("DIM=LABEL")
      ->allow_extra_args(false);
  app.add_option("--stop-labels", stop_label_files,
                 "Hide the labels of FILE (one label a line) of this set, as --stop-label does")
      ->type_name("DIM=FILE")
      ->allow_extra_args(false);
  std::string max_line_length;
  app.add_option("--max-line-length", max_line_length,
                 "The most bytes of a line of the result file or a dictionary (default 67108864, "
                 "64 MiB); a longer line is an error")
      ->type_name("BYTES");
  if (!parse_or_refuse(app, argc, argv)) return std::nullopt;
  options.format = &listing_format_of(format);
  options.sort = sort_key_of(sort);
  if (app.count("--top") > 0) options.top = parse_count("--top", top);
  if (app.count("--thresholds") > 0) options.thresholds = parse_thresholds(thresholds);
  for (const std::string& text : stop_label_options) {
    options.stop_labels.add_label("--stop-label", text, label_failure);
  }
  for (const std::string& text : stop_label_files) {
    options.stop_labels.add_file("--stop-labels", text, label_failure);
  }
  if (app.count("--max-line-length") > 0) options.max_line_length = parse_count("--max-line-length", max_line_length);
  if (app.count("--mode") > 0 && options.mode != "closed" && options.mode != "default") {
    throw label_failure("--mode wants closed or default, not '" + options.mode + "'");
  }
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  // The listing has its own buffer, flushed when the input may wait.
  std::ios::sync_with_stdio(false);
  // The one place where failures end: see common/error.h.
  return exit_status_of("quadmine-label", [&] {
    const std::optional<CommandLine> command = read_command_line(argc, argv);
    if (!command) return;
    if (command->output.empty()) {
      // A write past the file size limit fails with EFBIG, reported as a
      // failed write, rather than killing the program mid-record. SIGPIPE
      // keeps its default: a listing into `| head` ends quietly.
      std::signal(SIGXFSZ, SIG_IGN);
      run_label_to_standard_output(command->options, std::cerr);
    } else {
      // An interrupted run removes the file it was writing.
      install_interruption_handlers();
      run_label_to_file(command->options, command->output, std::cerr);
    }
  });
}
