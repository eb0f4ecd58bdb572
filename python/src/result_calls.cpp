// quadmine._core's reading of a result file, labelled when a prepared set
// is named.

#include <algorithm>
#include <sstream>

#include "calls.h"
#include "label/dictionary.h"
#include "label/formats/formats.h"
#include "label/label.h"
#include "label/listing.h"
#include "label/prepared_set.h"
#include "label/result_reader.h"

namespace py = pybind11;

py::tuple read_result(const std::string& content, const std::string& name,
                      const std::optional<std::string>& directory, bool any_set) {
  bool partial = false;
  std::optional<std::string> base;
  std::vector<ResultConcept> concepts = parse_result_file(content, name, &partial, &base);
  PreparedSet prepared;
  std::array<const Dictionary*, 4> lookups{};
  if (directory) {
    // lookups will hold pointers into prepared, so prepared must be neither assigned again nor
    // moved from until the labels are made. Without a directory the pointers stay null and the
    // sets are returned as integer codes.
    prepared = read_prepared_set(*directory, {true, true, true, true});
    if (!any_set) check_result_of_set(name, base, *directory, prepared, "any_set=True");
    for (size_t k = 0; k < 4; ++k) lookups[k] = &*prepared.dictionaries[k];
  }
  for (ResultConcept& c : concepts) {
    // Sorting has to precede labelling, since label j is later put in the place of code j.
    for (std::vector<int32_t>& set : c.ids) std::sort(set.begin(), set.end());
  }
  const bool any = std::any_of(lookups.begin(), lookups.end(), [](const Dictionary* d) { return d != nullptr; });
  std::vector<LabelledConcept> labelled;
  if (any) {
    labelled.resize(concepts.size());
    for (size_t i = 0; i < concepts.size(); ++i) {
      label_concept(concepts[i], static_cast<int64_t>(i + 1), lookups, &labelled[i]);
    }
  }
  py::list sets;
  for (size_t k = 0; k < 4; ++k) {
    // object_array keeps the reference it is given, so the finished list is released to it. Until
    // then out owns the list, and an exception while filling it frees it.
    sets.append(object_array(concepts.size(), [&](size_t i) -> PyObject* {
      const std::vector<int32_t>& codes = concepts[i].ids[k];
      py::list out(codes.size());
      for (size_t j = 0; j < codes.size(); ++j) {
        if (lookups[k] != nullptr) {
          out[j] = text_object(labelled[i].labels[k][j]);
        } else {
          out[j] = py::int_(codes[j]);
        }
      }
      return out.release().ptr();
    }));
  }
  // Sets of 2, 1, 1 and 3 codes in one concept give the bounds 0, 2, 3, 4, 7. No concepts give the
  // single 0.
  Int64Array bounds(static_cast<py::ssize_t>(4 * concepts.size() + 1));
  int64_t* b = bounds.mutable_data();
  b[0] = 0;
  size_t at = 1;
  for (const ResultConcept& c : concepts) {
    for (const std::vector<int32_t>& set : c.ids) {
      b[at] = b[at - 1] + static_cast<int64_t>(set.size());
      ++at;
    }
  }
  Int64Array absent(static_cast<py::ssize_t>(concepts.size()));
  std::transform(concepts.begin(), concepts.end(), absent.mutable_data(),
                 [](const ResultConcept& c) { return clamped_count(c.absent); });
  // Without a directory, names and time are those of a default-made PreparedSet.
  return py::make_tuple(sets, bounds, absent, prepared.names, prepared.time, partial);
}

std::vector<std::string> label_format_list() {
  std::vector<std::string> names;
  for (const LabelFormat& format : label_formats()) names.emplace_back(format.name);
  return names;
}

std::string write_labels(const std::string& result, const std::string& output, const std::string& format,
                         const std::optional<std::string>& dicts) {
  LabelOptions options;
  options.format = find_label_format(format);
  // An unknown name comes back as a null pointer and is refused before the labelling starts.
  if (options.format == nullptr) {
    throw py::value_error("format must be " + label_format_names(", ", " or ") + ", not '" + format + "'");
  }
  options.result = result;
  if (dicts) options.dictionary_directory = *dicts;
  std::ostringstream messages;
  // The work uses C++ objects only, as it must without the GIL; the warnings collect in messages
  // and are turned into a Python string after the GIL is back.
  without_gil([&] {
    run_label_to_file(options, output, messages);
    return 0;
  });
  return messages.str();
}
