#ifndef QUADMINE_COMMON_STOP_LABEL_OPTIONS_H_
#define QUADMINE_COMMON_STOP_LABEL_OPTIONS_H_

// The command line's side of stop labels (common/stop_labels.h), the same
// in quadmine-prepare and quadmine-label: the options --stop-label
// DIM=LABEL and --stop-labels DIM=FILE, each to repeat, with help texts
// that each program words for what it does with the labels. Header only,
// for the programs that parse their options with CLI11.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "common/stop_labels.h"

class StopLabelOptions {
 public:
  // Adds both options to `app`, described by `label_help` and `file_help`.
  // `app` keeps the address of this object's texts: it must outlive the
  // parse, and it does not move.
  StopLabelOptions(CLI::App& app, const std::string& label_help, const std::string& file_help) {
    app.add_option("--stop-label", labels_, label_help)->type_name("DIM=LABEL")->allow_extra_args(false);
    app.add_option("--stop-labels", files_, file_help)->type_name("DIM=FILE")->allow_extra_args(false);
  }
  StopLabelOptions(const StopLabelOptions&) = delete;
  StopLabelOptions& operator=(const StopLabelOptions&) = delete;

  // After the parse: adds the labels given, then the files given, each in
  // the order given, to `stop_labels`. Throws what `failure` makes of the
  // first bad one, as StopLabels::add_label and add_file do.
  void add_to(StopLabels& stop_labels, StopLabels::Failure failure) const {
    for (const std::string& text : labels_) stop_labels.add_label("--stop-label", text, failure);
    for (const std::string& text : files_) stop_labels.add_file("--stop-labels", text, failure);
  }

 private:
  std::vector<std::string> labels_;
  std::vector<std::string> files_;
};

#endif  // QUADMINE_COMMON_STOP_LABEL_OPTIONS_H_
