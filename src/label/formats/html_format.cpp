// The HTML report as a listing format: the concepts kept as they come, the
// page written whole at the end (label/report.h).

#include <utility>

#include "label/formats/writers.h"

namespace {

// The concept as the report shows it; its absent tuples are its noise.
ReportConcept report_concept_of(LabelledConcept c) {
  return {c.id, std::move(c.labels), static_cast<double>(c.absent), c.rows, std::move(c.missing)};
}

// The concepts' absent tuples are their noise column, shown only for a
// result mined with noise tolerance, where a concept without any shows 0.
void show_absent_if_any(Report& report) {
  for (const ReportConcept& c : report.concepts) {
    if (c.noise && *c.noise > 0) return;
  }
  for (ReportConcept& c : report.concepts) c.noise.reset();
}

class ReportWriter : public ListingWriter {
 public:
  ReportWriter(Report heading, std::ostream& out) : report_(std::move(heading)), out_(out) {}

  void write(const LabelledConcept& c) override { report_.concepts.push_back(report_concept_of(c)); }

  void finish() override {
    show_absent_if_any(report_);
    write_report(report_, out_);
  }

 private:
  Report report_;
  std::ostream& out_;
};

}  // namespace

Report report_of(std::vector<LabelledConcept> concepts, std::string title) {
  Report report;
  report.title = std::move(title);
  report.concepts.reserve(concepts.size());
  for (LabelledConcept& c : concepts) report.concepts.push_back(report_concept_of(std::move(c)));
  show_absent_if_any(report);
  return report;
}

std::unique_ptr<ListingWriter> make_html_writer(const ListingHeading& heading, std::ostream& out) {
  Report page;
  page.title = heading.title;
  page.thresholds = heading.thresholds;
  page.mode = heading.mode;
  page.stop_labels = heading.stop_labels;
  for (size_t k = 0; k < 4; ++k) page.dimension_names[k] = column_heading(heading.names, k);
  return std::make_unique<ReportWriter>(std::move(page), out);
}
