// quadmine-prepare [OPTIONS] -o DIR [INPUT...]
// Turns raw text records into a sorted integer base and its dictionaries.

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/error.h"
#include "common/interruption.h"
#include "prepare/prepare.h"
#include "prepared_set/description.h"

namespace {

// The byte --separator names (`\t` for tab), or the format's own: a comma
// for CSV, a tab otherwise. Throws CLI::ValidationError for anything that is
// not one byte, or is a line end or (in CSV) the quote.
char field_separator(std::string separator, bool csv) {
  // An empty string means the option was not given, so the default can depend on the CSV flag,
  // which must already be parsed.
  if (separator.empty()) return csv ? ',' : '\t';
  // Backslash and t arrive from the shell as two characters; turning them into a tab here lets
  // them pass the one-byte test below.
  if (separator == "\\t") separator = "\t";
  // The size counts bytes, so a single non-ASCII character in UTF-8 is refused too.
  if (separator.size() != 1 || separator == "\n" || separator == "\r" || (csv && separator == "\"")) {
    throw CLI::ValidationError("--separator", "must be one byte, not a line end or quote");
  }
  return separator[0];
}

// The four comma-separated columns of --columns, as given (numbers or
// header names). Throws CLI::ValidationError unless there are four.
std::array<std::string, 4> four_columns(const std::string& columns) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Cuts at every comma: "1,2,3,4" gives four parts. After the last comma find returns npos, and
  // npos - start is still longer than what remains, so substr takes the whole rest. An empty piece
  // counts as a part.
  for (;;) {
    const size_t comma = columns.find(',', start);
    parts.push_back(columns.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Guards the indexing below, which reads exactly parts[0] to parts[3].
  if (parts.size() != 4) throw CLI::ValidationError("--columns", "needs four columns, separated by commas");
  return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace

// Works in two stages with separate failure paths: command-line mistakes surface as
// CLI::ParseError and are answered by CLI11, while failures of the run itself end in
// exit_status_of.
int main(int argc, char** argv) {
  CLI::App app{
      "Turns raw (user, tag, resource, fourth value) text records into base.txt, sorted for "
      "quadmine, the dictionaries users.dict, tags.dict, resources.dict and values.dict, and "
      "prepare.json (the columns and options used), replacing them in DIR as one set.",
      "quadmine-prepare"};
  PrepareOptions options;
  // Raw texts, converted only after parsing because their meaning can depend on other options,
  // which may come in any order: the default separator, for example, needs --csv. CLI11 keeps
  // references to these variables, so they must outlive the parse.
  std::string separator;
  std::string columns;
  std::string grain;
  bool epoch = false;
  app.add_option("-o,--output", options.output_directory,
                 "Directory to write into (created if absent)")
      ->required();
  app.add_flag("--csv", options.format.csv,
               "Read CSV (RFC 4180 quoting); default: tab-separated, no quoting");
  app.add_option("--separator", separator, "Single-byte field separator (`\\t` for tab)");
  app.add_flag("--header", options.header, "The first line of each input names its columns");
  app.add_option("--columns", columns,
                 "User, tag, resource and fourth-value columns: numbers from 1, or header "
                 "names (default 1,2,3,4)");
  app.add_option("--time", grain,
                 "The fourth column is a timestamp; bucket it by year, month, week, day or hour "
                 "(UTC). Accepted: 2023, 2023-03, 2023-03-14, 20230314, 2023-03-14T10:00[:00[.5]] "
                 "(T or a blank) with an optional offset (Z, +01:00, +0100, +01; a blank may "
                 "precede it), and RFC 2822 dates (Tue, 14 Mar 2023 10:00:00 +0100)")
      ->check(CLI::IsMember({"year", "month", "week", "day", "hour"}));
  app.add_flag("--epoch", epoch,
               "With --time: a bare number is Unix epoch seconds (1678784400, -5, 12.5). "
               "Without it, a bare number must be a year (4 digits) or a YYYYMMDD date "
               "(8 digits); any other is refused, never guessed");
  app.add_option("--max-periods", options.max_periods,
                 "With --time: the most periods (years, months, ...) from the earliest to the "
                 "latest value, each of which gets a code; more is refused, naming both records "
                 "(default 1000000)")
      ->check(CLI::Range(uint64_t{1}, uint64_t{INT32_MAX}));
  app.add_option("--max-line-length", options.format.max_line_length,
                 "The most bytes of a line (or of a CSV record whose quoted fields span lines); "
                 "a longer one stops the run, even with --skip-bad (default 67108864, 64 MiB)")
      ->check(CLI::Range(size_t{1}, size_t{1} << 40));
  app.add_flag("--skip-bad", options.skip_bad, "Skip bad records instead of stopping");
  std::vector<std::string> stop_label_options;
  std::vector<std::string> stop_label_files;
  // Without allow_extra_args(false) a vector option goes on taking the arguments after it, so in
  // `--stop-label tags=x data.tsv` the input file would be read as a second label.
  app.add_option("--stop-label", stop_label_options,
                 "Drop the records holding this label in this column (users, tags, resources "
                 "or values; under --time, values are buckets such as 2023); repeat it for more")
      ->type_name("DIM=LABEL")
      ->allow_extra_args(false);
  app.add_option("--stop-labels", stop_label_files,
                 "Drop the records holding a label of FILE (one label a line) in this column")
      ->type_name("DIM=FILE")
      ->allow_extra_args(false);
  app.add_option("inputs", options.inputs, "Input files; `-` or none: standard input");
  app.set_version_flag("--version", prepare_program_version(), "Print the version and exit");
  try {
    // Also throws for --help and --version, which CLI11 reports as ParseErrors with exit code 0.
    app.parse(argc, argv);
    options.format.separator = field_separator(separator, options.format.csv);
    if (!columns.empty()) options.columns = four_columns(columns);
    if (epoch) options.bare_number = BareNumber::kEpochSeconds;
    if (!grain.empty()) {
      options.time = parse_time_grain(grain);
      // The IsMember check above already limits the words; this one stops the run if that list and
      // parse_time_grain ever disagree.
      if (!options.time) {
        throw CLI::ValidationError("--time", "must be year, month, week, day or hour");
      }
    } else if (epoch) {
      throw CLI::ValidationError("--epoch", "needs --time");
    }
  } catch (const CLI::ParseError& e) {
    // Prints the help, version or error text. CLI11's own codes, such as 105 for a failed
    // validation, are all reduced to 1.
    const int status = app.exit(e);
    return status == 0 ? 0 : 1;
  }
  // Signals and limits during the run leave no temporary directory behind.
  install_interruption_handlers();
  // The one place where failures end: see common/error.h.
  return exit_status_of("quadmine-prepare", [&] {
    // Done inside the guarded call, since the catch above takes only ParseErrors and would let a
    // UserError through. Both loops add to the same stop_labels, which must be complete before
    // run_prepare starts.
    for (const std::string& text : stop_label_options) {
      options.stop_labels.add_label("--stop-label", text, prepare_failure);
    }
    for (const std::string& text : stop_label_files) {
      options.stop_labels.add_file("--stop-labels", text, prepare_failure);
    }
    run_prepare(options, std::cerr);
  });
}
