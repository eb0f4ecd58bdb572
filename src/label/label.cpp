#include "label/label.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/standard_output.h"
#include "label/failure.h"
#include "label/input_file.h"
#include "label/report.h"

namespace {

constexpr const char* kDictionaryFiles[4] = {"users.dict", "tags.dict", "resources.dict",
                                             "values.dict"};
constexpr const char* kDimensionNames[4] = {"users", "tags", "resources", "values"};

// Checks `out` after a write or flush that began with errno at 0, so that a
// cause given is that write's.
void check_output(std::ostream& out) {
  if (out) return;
  const int error = errno;
  throw label_failure(std::string("cannot write the listing") +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

UserError output_failure(const std::string& path, const std::string& reason) {
  return label_failure("cannot write " + path + ": " + reason);
}

// A stream's way into an AtomicFile, which buffers; its failures are thrown
// through the stream (see run_label_to_file).
class AtomicFileBuffer : public std::streambuf {
 public:
  explicit AtomicFileBuffer(AtomicFile& file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      file_.write(std::string_view(&byte, 1));
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    file_.write(std::string_view(bytes, static_cast<size_t>(count)));
    return count;
  }

 private:
  AtomicFile& file_;
};

// The writer of options.format; the report also shows the result's name,
// thresholds and mode.
std::unique_ptr<ListingWriter> listing_writer(const LabelOptions& options,
                                              const ColumnNames& names, std::ostream& out) {
  if (options.format != ListingFormat::kHtml) {
    return make_listing_writer(options.format, names, out);
  }
  Report heading;
  heading.title = options.result == "-" ? "standard input" : options.result;
  heading.thresholds = options.thresholds;
  heading.mode = options.mode;
  for (size_t k = 0; k < 4; ++k) heading.dimension_names[k] = column_heading(names, k);
  return make_report_writer(std::move(heading), out);
}

bool is_newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Warns when the directory's base was written after the result: preparing
// again into the same directory may give labels new codes.
void warn_if_base_is_newer(const std::string& directory, const InputFile& result,
                           std::ostream& messages) {
  if (directory.empty() || !result.seekable() || !result.status()) return;
  const std::string base = directory + "/base.txt";
  struct stat info;
  if (stat(base.c_str(), &info) != 0) return;
  if (is_newer(info.st_mtim, result.status()->st_mtim)) {
    messages << "quadmine-label: warning: " << base << " is newer than " << result.name()
             << ": if " << directory
             << " was prepared again after mining, codes may have changed and these labels "
                "may be wrong\n";
  }
}

// A record kept for a sorted listing: what orders it, and where to find it
// again (its offset in a seekable input, or else its codes, each list
// preceded by its length, and its absent tuples).
struct Ranked {
  uint64_t measure;
  int64_t id;
  uint64_t offset;
  std::vector<int32_t> codes;
  uint64_t absent = 0;
};

bool ranks_before(const Ranked& a, const Ranked& b) {
  return a.measure != b.measure ? a.measure > b.measure : a.id < b.id;
}

void pack(const ResultConcept& record, Ranked* ranked) {
  for (const std::vector<int32_t>& ids : record.ids) {
    ranked->codes.push_back(static_cast<int32_t>(ids.size()));
    ranked->codes.insert(ranked->codes.end(), ids.begin(), ids.end());
  }
  ranked->absent = record.absent;
}

void unpack(const Ranked& ranked, ResultConcept* record) {
  record->absent = ranked.absent;
  auto next = ranked.codes.begin();
  for (std::vector<int32_t>& ids : record->ids) {
    const auto count = static_cast<size_t>(*next++);
    ids.assign(next, next + static_cast<std::ptrdiff_t>(count));
    next += static_cast<std::ptrdiff_t>(count);
  }
}

// What a listing reads from and writes to.
struct Listing {
  ResultReader& reader;
  const std::array<const Dictionary*, 4>& dictionaries;
  ListingWriter& writer;
  std::ostream& out;

  void write(const ResultConcept& record, int64_t id, LabelledConcept* labelled) {
    label_concept(record, id, dictionaries, labelled);
    errno = 0;
    writer.write(*labelled);
    check_output(out);
  }
};

void list_in_file_order(Listing& listing, size_t top) {
  ResultConcept record;
  LabelledConcept labelled;
  for (size_t count = 0; (top == 0 || count < top) && listing.reader.next(&record); ++count) {
    listing.write(record, listing.reader.record_number(), &labelled);
  }
}

// Reads every record (and checks its codes) before writing the best `top`
// (all when 0); `seekable`: the records can be read again by offset.
void list_sorted(Listing& listing, SortKey key, size_t top, bool seekable) {
  ResultConcept record;
  LabelledConcept labelled;
  std::vector<Ranked> kept;
  while (listing.reader.next(&record)) {
    label_concept(record, listing.reader.record_number(), listing.dictionaries, &labelled);
    Ranked ranked{sort_measure(key, labelled.sizes), listing.reader.record_number(),
                  listing.reader.record_offset(), {}};
    if (top != 0 && kept.size() == top) {
      // kept is a heap whose front is the worst kept so far.
      if (!ranks_before(ranked, kept.front())) continue;
      std::pop_heap(kept.begin(), kept.end(), ranks_before);
      kept.pop_back();
    }
    if (!seekable) pack(record, &ranked);
    kept.push_back(std::move(ranked));
    if (top != 0) std::push_heap(kept.begin(), kept.end(), ranks_before);
  }
  std::sort(kept.begin(), kept.end(), ranks_before);
  for (const Ranked& ranked : kept) {
    if (seekable) {
      listing.reader.reread(ranked.offset, ranked.id, &record);
    } else {
      unpack(ranked, &record);
    }
    listing.write(record, ranked.id, &labelled);
  }
}

}  // namespace

ColumnNames read_column_names(const std::string& directory) {
  const std::string path = directory + "/prepare.json";
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
  InputFile input(path, "description");
  std::string text;
  while (const std::optional<std::string_view> line = input.next_line()) text += *line;
  const auto fault = [&](const std::string& what) {
    return label_failure(path + ": " + what + ", not as quadmine-prepare writes it");
  };
  const nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
  if (!description.is_object()) throw fault("not a JSON object");
  const auto format = description.find("format");
  if (format == description.end() || !format->is_number_integer()) {
    throw fault("no \"format\" number");
  }
  if (*format != 1) {
    throw label_failure(path + ": format " + format->dump() +
                        " is not known to this quadmine-label (made by a newer "
                        "quadmine-prepare?)");
  }
  const auto columns = description.find("columns");
  if (columns == description.end() || !columns->is_object()) throw fault("no \"columns\" object");
  std::array<std::string, 4> names;
  for (size_t k = 0; k < 4; ++k) {
    const auto name = columns->find(kDimensionNames[k]);
    if (name == columns->end() || !name->is_string()) {
      throw fault(std::string("no column name for ") + kDimensionNames[k]);
    }
    names[k] = name->get<std::string>();
  }
  return names;
}

void run_label(const LabelOptions& options, std::ostream& out, std::ostream& messages) {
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
  const ColumnNames names = options.dictionary_directory.empty()
                                ? std::nullopt
                                : read_column_names(options.dictionary_directory);

  InputFile input(options.result, "result file");
  warn_if_base_is_newer(options.dictionary_directory, input, messages);
  input.set_before_read([&out] {
    errno = 0;
    out.flush();
    check_output(out);
  });
  ResultReader reader(input);
  const std::unique_ptr<ListingWriter> writer = listing_writer(options, names, out);
  Listing listing{reader, lookups, *writer, out};
  if (options.sort == SortKey::kFile) {
    list_in_file_order(listing, options.top);
  } else {
    list_sorted(listing, options.sort, options.top, input.seekable());
  }
  if (reader.partial()) {
    messages << "quadmine-label: warning: " << input.name()
             << " is a partial result: its run stopped at a limit, so it lacks concepts\n";
  }
  errno = 0;
  writer->finish();
  out.flush();
  check_output(out);
}

void run_label_to_file(const LabelOptions& options, const std::string& path,
                       std::ostream& messages) {
  AtomicFile file(path, output_failure, "quadri_concepts.");
  AtomicFileBuffer buffer(file);
  std::ostream out(&buffer);
  // The file's own failure, naming it, leaves the stream as it was thrown.
  out.exceptions(std::ios::badbit);
  run_label(options, out, messages);
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  file.commit();
}
