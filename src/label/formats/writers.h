#ifndef QUADMINE_LABEL_FORMATS_WRITERS_H_
#define QUADMINE_LABEL_FORMATS_WRITERS_H_

// The writers of the formats (formats.h describes each), one file each,
// for the table of formats.cpp.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "label/formats/formats.h"
#include "label/report.h"

std::unique_ptr<ListingWriter> make_text_writer(const ListingHeading& heading, std::ostream& out);
std::unique_ptr<ListingWriter> make_tsv_writer(const ListingHeading& heading, std::ostream& out);
std::unique_ptr<ListingWriter> make_jsonl_writer(const ListingHeading& heading, std::ostream& out);
std::unique_ptr<ListingWriter> make_html_writer(const ListingHeading& heading, std::ostream& out);

// The report of concepts labelled by quadmine-label, each keeping its id,
// rows and missing tuples, with the given title; as the html writer makes
// it, its noise column (the absent tuples) shown only when some concept
// has absent tuples.
Report report_of(std::vector<LabelledConcept> concepts, std::string title);

#endif  // QUADMINE_LABEL_FORMATS_WRITERS_H_
