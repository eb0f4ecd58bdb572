#include "label/label.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "common/atomic_write.h"
#include "common/standard_output.h"
#include "common/error.h"
#include "label/formats/formats.h"
#include "label/input_file.h"
#include "label/prepared_set.h"
#include "label/support.h"

namespace {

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
  // The buffer sets up no put area, so single characters arrive here and longer runs in xsputn().
  // sync() is not overridden, so flushing the stream does not push anything out of the AtomicFile.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      file_.write(std::string_view(&byte, 1));
    }
    // Returning c itself would signal failure when c is eof, a call that has nothing to write and
    // counts as success.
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
                                              const ColumnNames& names, std::ostream& out,
                                              ListingColumns columns) {
  ListingHeading heading;
  heading.names = names;
  heading.columns = columns;
  heading.title = options.result == "-" ? "standard input" : options.result;
  heading.thresholds = options.thresholds;
  heading.mode = options.mode;
  heading.stop_labels = options.stop_labels;
  return options.format->make(heading, out);
}

bool is_newer(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Warns when the directory's base was written after the result: preparing
// again into the same directory may give labels new codes.
void warn_if_base_is_newer(const std::string& directory, const std::optional<struct stat>& base,
                           const InputFile& result, std::ostream& messages) {
  if (!base || !result.seekable() || !result.status()) return;
  if (is_newer(base->st_mtim, result.status()->st_mtim)) {
    messages << "quadmine-label: warning: " << directory << "/base.txt is newer than "
             << result.name() << ": if " << directory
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

// The best record comes first: the larger measure, then the lower record number. Measure 9 with id
// 4 precedes measure 9 with id 7, which precedes measure 3 with id 1. The tie-break is needed
// because std::sort does not keep equal elements in order.
bool ranks_before(const Ranked& a, const Ranked& b) {
  return a.measure != b.measure ? a.measure > b.measure : a.id < b.id;
}

// Appends each list after its length, so the lists {3, 8} and {5} become 2, 3, 8, 1, 5. The codes
// must be empty beforehand, as they are in a newly made Ranked.
void pack(const ResultConcept& record, Ranked* ranked) {
  for (const std::vector<int32_t>& ids : record.ids) {
    ranked->codes.push_back(static_cast<int32_t>(ids.size()));
    ranked->codes.insert(ranked->codes.end(), ids.begin(), ids.end());
  }
  ranked->absent = record.absent;
}

// Reads back what pack() wrote, in the same order of lists: from 2, 3, 8, 1, 5 it takes two codes,
// then one. assign() replaces whatever an earlier record left in the lists.
void unpack(const Ranked& ranked, ResultConcept* record) {
  record->absent = ranked.absent;
  auto next = ranked.codes.begin();
  for (std::vector<int32_t>& ids : record->ids) {
    const auto count = static_cast<size_t>(*next++);
    ids.assign(next, next + static_cast<std::ptrdiff_t>(count));
    next += static_cast<std::ptrdiff_t>(count);
  }
}

// The label of `code` in dimension k: its dictionary's, or the code.
std::string label_of(const std::array<const Dictionary*, 4>& dictionaries, size_t k, int32_t code) {
  if (dictionaries[k] == nullptr) return std::to_string(code);
  const std::string* label = dictionaries[k]->find(code);
  return label != nullptr ? *label : std::to_string(code);
}

// What a listing reads from and writes to.
struct Listing {
  ResultReader& reader;
  const std::array<const Dictionary*, 4>& dictionaries;
  ListingWriter& writer;
  std::ostream& out;
  const LabelOptions& options;
  const SupportIndex* support;  // when the set counts its rows
  std::ostream& messages;
  bool warned = false;

  // Adds the rows and, when asked, the missing tuples; warns, once, of a
  // concept that is no box of the counted base (a result of another base,
  // or one written by hand).
  void add_support(const ResultConcept& record, LabelledConcept* labelled) {
    if (support == nullptr) return;
    const SupportIndex::Support found = support->support(record.ids);
    if (found.records + record.absent != labelled->area && !warned) {
      warned = true;
      messages << "quadmine-label: warning: concept " << labelled->id << " covers "
               << found.records << " records of " << options.dictionary_directory
               << "/counts.txt and " << record.absent << " absent tuples, not its area "
               << labelled->area << ": the result may not come from the base of this set\n";
    }
    labelled->rows = found.rows;
    if (!options.missing || record.absent == 0) return;
    for (const CodeTuple& tuple : support->missing(record.ids, record.absent)) {
      std::array<std::string, 4>& labels = labelled->missing.emplace_back();
      for (size_t k = 0; k < 4; ++k) labels[k] = label_of(dictionaries, k, tuple[k]);
    }
  }

  // The measure of `record` under `key`, larger first.
  uint64_t measure(SortKey key, const ResultConcept& record, const LabelledConcept& labelled) const {
    if (key == SortKey::kRows) return support->support(record.ids).rows;
    return sort_measure(key, labelled.sizes);
  }

  void write(const ResultConcept& record, int64_t id, LabelledConcept* labelled) {
    label_concept(record, id, dictionaries, labelled);
    add_support(record, labelled);
    if (!options.format->shows_stop_labels) hide_stop_labels(options.stop_labels, labelled);
    errno = 0;
    writer.write(*labelled);
    check_output(out);
  }
};

void list_in_file_order(Listing& listing, size_t top) {
  ResultConcept record;
  LabelledConcept labelled;
  // The count is tested before next() is called, so with a top of 2 the third record is neither
  // read nor checked.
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
    Ranked ranked{listing.measure(key, record, labelled), listing.reader.record_number(),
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

// What a listing reads: the dictionaries and the result file, opened (and
// the dictionaries read) before anything is written.
struct Inputs {
  PreparedSet set;  // from --dicts, when given
  std::array<std::optional<Dictionary>, 4> named;  // --users, --tags, ... one by one
  std::array<const Dictionary*, 4> lookups{};
  std::optional<InputFile> result;
  std::optional<SupportIndex> support;  // of the set's counts.txt
  // Every file read, with the path that names it in messages.
  std::vector<std::pair<std::string, struct stat>> files;
};

void open_inputs(const LabelOptions& options, Inputs* inputs) {
  std::array<bool, 4> from_directory{};
  for (size_t k = 0; k < 4; ++k) {
    if (!options.dictionaries[k].empty()) {
      inputs->named[k].emplace();
      InputFile input(options.dictionaries[k], "dictionary", 1 << 16, options.max_line_length);
      inputs->files.emplace_back(options.dictionaries[k], *input.status());
      inputs->named[k]->read(input, k == 2 ? DictionaryLayout::kUrl : DictionaryLayout::kTag);
      inputs->lookups[k] = &*inputs->named[k];
    } else {
      from_directory[k] = !options.dictionary_directory.empty();
    }
  }
  if (!options.dictionary_directory.empty()) {
    inputs->set = read_prepared_set(options.dictionary_directory, from_directory,
                                    options.max_line_length);
    for (size_t k = 0; k < 4; ++k) {
      if (inputs->set.dictionaries[k]) inputs->lookups[k] = &*inputs->set.dictionaries[k];
    }
    inputs->files.insert(inputs->files.end(), inputs->set.files.begin(), inputs->set.files.end());
    if (inputs->set.counts) inputs->support.emplace(std::move(*inputs->set.counts));
  }
  if ((options.missing || options.sort == SortKey::kRows) && !inputs->support) {
    throw label_failure(
        std::string(options.missing ? "--missing" : "--sort rows") + " needs the counts.txt of a prepared set (--dicts DIR); " +
        (options.dictionary_directory.empty()
             ? std::string("no --dicts is given")
             : options.dictionary_directory +
                   " has none: prepare it again with this version of quadmine-prepare"));
  }
  inputs->result.emplace(options.result, "result file", 1 << 16, options.max_line_length);
  if (inputs->result->status()) {
    inputs->files.emplace_back(inputs->result->name(), *inputs->result->status());
  }
}

// Refuses a standard output that is a regular file this run reads
// (`>> result.txt`): the listing would be read back as it grows.
void refuse_standard_output_among(const Inputs& inputs) {
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const auto& [name, status] : inputs.files) {
    if (status.st_dev == out.st_dev && status.st_ino == out.st_ino) {
      throw label_failure("standard output is " + name +
                          ", which this run reads; write the listing elsewhere");
    }
  }
}

void write_listing(const LabelOptions& options, Inputs& inputs, std::ostream& out,
                   std::ostream& messages) {
  InputFile& input = *inputs.result;
  warn_if_base_is_newer(options.dictionary_directory, inputs.set.base, input, messages);
  input.set_before_read([&out] {
    errno = 0;
    out.flush();
    check_output(out);
  });
  ResultReader reader(input);
  if (!options.dictionary_directory.empty() && !options.any_set) {
    reader.when_base([&](const std::string& base) {
      check_result_of_set(input.name(), base, options.dictionary_directory, inputs.set, "--any-set");
    });
  }
  const ListingColumns columns{inputs.support.has_value(), options.missing};
  const std::unique_ptr<ListingWriter> writer =
      listing_writer(options, inputs.set.names, out, columns);
  Listing listing{reader,  inputs.lookups,
                  *writer, out,
                  options, inputs.support ? &*inputs.support : nullptr,
                  messages};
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

}  // namespace

void run_label(const LabelOptions& options, std::ostream& out, std::ostream& messages) {
  Inputs inputs;
  open_inputs(options, &inputs);
  write_listing(options, inputs, out, messages);
}

void run_label_to_standard_output(const LabelOptions& options, std::ostream& messages) {
  Inputs inputs;
  open_inputs(options, &inputs);
  refuse_standard_output_among(inputs);
  write_listing(options, inputs, std::cout, messages);
}

void run_label_to_file(const LabelOptions& options, const std::string& path,
                       std::ostream& messages) {
  AtomicFile file(path, output_failure);
  Inputs inputs;
  open_inputs(options, &inputs);
  for (const auto& [name, status] : inputs.files) {
    if (is_same_file(path, status)) {
      throw label_failure("cannot write " + path + ": it is " + name +
                          ", which this run reads; choose another output file");
    }
  }
  AtomicFileBuffer buffer(file);
  std::ostream out(&buffer);
  // The file's own failure, naming it, leaves the stream as it was thrown.
  out.exceptions(std::ios::badbit);
  write_listing(options, inputs, out, messages);
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
  file.commit();
}
