// libFuzzer target: arbitrary bytes as quadmine-label's inputs.
//
// Every input is read
//   - as a result file, whole from memory and from a file cut into reads of
//     1 to 8 bytes (the first byte chooses), which must agree record for
//     record or fail with the same message; an accepted file, written back
//     as the miner writes records, must give the same bytes, since the
//     format has one spelling;
//   - as a dictionary in both layouts, whole and cut, which must agree; the
//     labels of an accepted dictionary, written as quadmine-prepare writes
//     dictionaries and read again, must come back the same, and each must
//     come through JSON Lines (valid UTF-8, read back to its bytes) and TSV
//     (no tab or line end, split back to the labels);
//   - as a prepared set's counts.txt, whole and cut, which must agree; an
//     accepted one gives each record's rows to the support index, whose
//     box of every record's codes must cover them all.
// Any disagreement aborts, so libFuzzer records the input.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.h"
#include "common/result_format.h"
#include "label/dictionary.h"
#include "label/input_file.h"
#include "label/formats/formats.h"
#include "label/listing.h"
#include "label/result_reader.h"
#include "label/support.h"
#include "prepared_set/dictionary_format.h"
#include "utf8_safe_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_label: %s\n", what);
  std::abort();
}

// The content in a file of its own, read through a path as users give it.
class FileOf {
 public:
  explicit FileOf(const std::string& content) {
    fd_ = memfd_create("fuzz_label", 0);
    if (fd_ < 0) fail("memfd_create");
    if (!content.empty() &&
        write(fd_, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
      fail("write");
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~FileOf() { close(fd_); }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

template <typename T>
struct Outcome {
  std::optional<T> value;
  std::string failure;
};

template <typename T, typename Read>
Outcome<T> outcome_of(Read read) {
  Outcome<T> outcome;
  try {
    outcome.value = read();
  } catch (const UserError& error) {
    outcome.failure = error.what();
  }
  return outcome;
}

// The records of a result, and whether it ends with the partial mark of a
// stopped run (then written back with it).
struct ReadResult {
  std::vector<ResultConcept> records;
  bool partial = false;
  std::optional<std::string> base;  // what its base marks name
};

ReadResult read_records(InputFile& input) {
  ResultReader reader(input);
  ReadResult read;
  ResultConcept record;
  while (reader.next(&record)) read.records.push_back(record);
  read.partial = reader.partial();
  read.base = reader.base();
  return read;
}

// An accepted result without its base marks, which the records do not
// keep: each line with the line end before it, the marks' lines left out.
std::string without_base_marks(std::string_view content) {
  std::string kept;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t next = std::min(content.find('\n', at + 1), content.size());
    const std::string_view piece = content.substr(at, next - at);
    if (piece.empty() || piece[0] != '\n' || !is_base_mark(piece.substr(1))) kept += piece;
    at = next;
  }
  return kept;
}

void check_result(const std::string& content, std::size_t block) {
  const auto whole = outcome_of<ReadResult>([&] {
    InputFile input = InputFile::from_text(content, "r");
    return read_records(input);
  });
  FileOf file(content);
  const auto cut = outcome_of<ReadResult>([&] {
    InputFile input(file.path(), "result file", block);
    return read_records(input);
  });
  if (whole.value.has_value() != cut.value.has_value()) fail("result: cut reads change the verdict");
  if (!whole.value) {
    // The messages name the input differently; what follows the name agrees.
    const std::string tail = whole.failure.substr(whole.failure.find(": malformed"));
    if (cut.failure.size() < tail.size() ||
        cut.failure.compare(cut.failure.size() - tail.size(), tail.size(), tail) != 0) {
      fail("result: cut reads change the message");
    }
    return;
  }
  const std::vector<ResultConcept>& records = whole.value->records;
  if (records.size() != cut.value->records.size() || whole.value->partial != cut.value->partial ||
      whole.value->base != cut.value->base) {
    fail("result: cut reads change the records");
  }
  std::string written;
  for (const ResultConcept& c : records) {
    if (c.ids != cut.value->records.at(static_cast<std::size_t>(&c - records.data())).ids) {
      fail("result: cut reads change a record");
    }
    append_record(written, c.ids[0], c.ids[1], c.ids[2], c.ids[3]);
  }
  const std::string plain = without_base_marks(content);
  if (whole.value->base.has_value() != (plain.size() != content.size())) fail("result: a base mark not told");
  if (whole.value->partial) {
    // The mark is the last line: its reason is whatever follows the mark's
    // words there (the reason may hold them again).
    const std::size_t line = plain.rfind('\n') + 1;
    if (plain.compare(line, kPartialMark.size(), kPartialMark) != 0) fail("result: a partial result without its mark");
    append_partial_mark(written, std::string_view(plain).substr(line + kPartialMark.size()));
  }
  if (written != plain) fail("result: an accepted file does not write back the same");
}

using Labels = std::map<int32_t, std::string>;

Labels labels_of(const Dictionary& dictionary) {
  const Labels labels(dictionary.labels().begin(), dictionary.labels().end());
  if (!labels.empty() && (labels.begin()->first != dictionary.smallest() ||
                          labels.rbegin()->first != dictionary.largest())) {
    fail("dictionary: wrong range of codes");
  }
  return labels;
}

// Each label through the JSON Lines and TSV writers.
void check_listing(const Labels& labels) {
  LabelledConcept concept_record;
  concept_record.id = 1;
  for (const auto& [code, label] : labels) {
    const std::string safe = utf8_safe_label(label);
    try {
      (void)nlohmann::json(safe).dump();
    } catch (const nlohmann::json::exception&) {
      fail("json: a label is not valid UTF-8");
    }
    if (read_utf8_safe_label(safe) != label) fail("json: a label does not read back");
    concept_record.labels[0].push_back(label);
  }
  concept_record.sizes[0] = labels.size();
  std::ostringstream tsv;
  const auto writer = find_label_format("tsv")->make(ListingHeading{}, tsv);
  writer->write(concept_record);
  writer->finish();
  const std::string text = tsv.str();
  const std::string row = text.substr(text.find('\n') + 1);
  if (row.find('\n') != row.size() - 1) fail("tsv: a label breaks the line");
  const std::string field = row.substr(row.find('\t') + 1, row.find('\t', row.find('\t') + 1) -
                                                              row.find('\t') - 1);
  std::vector<std::string> split;
  if (!labels.empty()) split.emplace_back();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '|') {
      split.emplace_back();
    } else if (field[i] == '%') {
      split.back().push_back(static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      split.back().push_back(field[i]);
    }
  }
  if (split != concept_record.labels[0]) fail("tsv: labels do not split back");
}

void check_dictionary(const std::string& content, std::size_t block, DictionaryLayout layout) {
  const auto whole = outcome_of<Labels>([&] {
    Dictionary dictionary;
    dictionary.parse(content, layout, "d");
    return labels_of(dictionary);
  });
  FileOf file(content);
  const auto cut = outcome_of<Labels>([&] {
    InputFile input(file.path(), "dictionary", block);
    Dictionary dictionary;
    dictionary.read(input, layout);
    return labels_of(dictionary);
  });
  if (whole.value != cut.value) fail("dictionary: reading from a file changes the labels");
  if (!whole.value) return;

  std::string written;
  bool writable = true;
  for (const auto& [code, label] : *whole.value) {
    if (code < 0) writable = false;
    const auto unsigned_code = static_cast<uint32_t>(code);
    if (layout == DictionaryLayout::kTag) {
      append_tag_layout_entry(unsigned_code, label, &written);
    } else {
      append_url_layout_entry(unsigned_code, label, &written);
    }
  }
  if (writable) {
    Dictionary again;
    try {
      again.parse(written, layout, "again");
    } catch (const UserError&) {
      fail("dictionary: what quadmine-prepare writes does not read back");
    }
    if (labels_of(again) != *whole.value) fail("dictionary: labels change through a rewrite");
  }
  check_listing(*whole.value);
}

void check_counts(const std::string& content, std::size_t block) {
  using Records = std::vector<std::pair<CodeTuple, uint64_t>>;
  const auto records_of = [](InputFile& input) {
    Records records;
    for (const CountedRecord& record : read_counts(input).records) records.emplace_back(record.codes, record.rows);
    return records;
  };
  const auto whole = outcome_of<Records>([&] {
    InputFile input = InputFile::from_text(content, "counts.txt");
    return records_of(input);
  });
  FileOf file(content);
  const auto cut = outcome_of<Records>([&] {
    InputFile input(file.path(), "counts", block);
    return records_of(input);
  });
  if (whole.value != cut.value) fail("counts: reading from a file changes the records");
  if (!whole.value || whole.value->size() > 64) return;
  std::vector<CountedRecord> records;
  std::array<std::vector<int32_t>, 4> box;
  uint64_t rows = 0;
  for (const auto& [codes, count] : *whole.value) {
    records.push_back({codes, count});
    for (std::size_t k = 0; k < 4; ++k) {
      if (std::find(box[k].begin(), box[k].end(), codes[k]) == box[k].end()) box[k].push_back(codes[k]);
    }
    if (__builtin_add_overflow(rows, count, &rows)) return;
  }
  const SupportIndex index(records);
  const SupportIndex::Support found = index.support(box);
  if (found.rows != rows || found.records != records.size()) fail("counts: the box of all records misses some");
  uint64_t area = 1;
  for (const auto& set : box) area *= set.size();
  if (area <= 4096 && index.missing(box, area).size() != area - records.size()) {
    fail("counts: missing tuples and records do not make the box");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t block = data[0] % 8 + 1;
  const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_result(content, block);
  check_dictionary(content, block, DictionaryLayout::kTag);
  check_dictionary(content, block, DictionaryLayout::kUrl);
  check_counts(content, block);
  return 0;
}
