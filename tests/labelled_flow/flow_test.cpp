// Runs the built programs as a user would: quadmine-prepare on raw records,
// quadmine on the base it writes, quadmine-label on the result.

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

std::string quoted(const std::string& s) { return shell_quoted(s); }

// Runs `program` with `args` (already quoted) in `directory`.
ProgramRun run_in(const TempDir& directory, const char* program, const std::string& args) {
  return run_command(directory.path(), quoted(program) + " " + args + " < /dev/null");
}

// A concept as four sorted label lists, so that comparisons ignore order.
using LabelledSets = std::array<std::vector<std::string>, 4>;

std::vector<LabelledSets> concepts_of_json_lines(const std::string& jsonl) {
  std::vector<LabelledSets> concepts;
  size_t start = 0;
  while (start < jsonl.size()) {
    const size_t end = jsonl.find('\n', start);
    const auto object = nlohmann::json::parse(jsonl.substr(start, end - start));
    LabelledSets sets;
    const char* names[4] = {"users", "tags", "resources", "values"};
    for (size_t k = 0; k < 4; ++k) {
      sets[k] = object[names[k]].get<std::vector<std::string>>();
      std::sort(sets[k].begin(), sets[k].end());
    }
    concepts.push_back(sets);
    start = end + 1;
  }
  std::sort(concepts.begin(), concepts.end());
  return concepts;
}

// The example's records with the fourth column put into UTC years, worked
// out by hand from examples/tagging-raw.csv: two boxes of 2 x 2 x 2 x 2
// (the offsets move two 2024 dates back into 2023 and two 2023 dates
// forward into 2024), plus two stray records.
struct HandRecord {
  const char* user;
  const char* tag;
  const char* resource;
  const char* value;
};
const HandRecord kExampleByHand[] = {
    {"Ana María", "bug fix", "src/core file.c", "2022"},
    {"Ana María", "bug fix", "src/core file.c", "2023"},
    {"Ana María", "bug fix", "docs/100%.md", "2022"},
    {"Ana María", "bug fix", "docs/100%.md", "2023"},
    {"Ana María", "say \"hi\"", "src/core file.c", "2022"},
    {"Ana María", "say \"hi\"", "src/core file.c", "2023"},
    {"Ana María", "say \"hi\"", "docs/100%.md", "2022"},
    {"Ana María", "say \"hi\"", "docs/100%.md", "2023"},
    {"Ana María", "perf", "README.md", "2021"},
    {"O'Brien, Pat", "bug fix", "src/core file.c", "2022"},
    {"O'Brien, Pat", "bug fix", "src/core file.c", "2023"},
    {"O'Brien, Pat", "bug fix", "docs/100%.md", "2022"},
    {"O'Brien, Pat", "bug fix", "docs/100%.md", "2023"},
    {"O'Brien, Pat", "say \"hi\"", "src/core file.c", "2022"},
    {"O'Brien, Pat", "say \"hi\"", "src/core file.c", "2023"},
    {"O'Brien, Pat", "say \"hi\"", "docs/100%.md", "2022"},
    {"O'Brien, Pat", "say \"hi\"", "docs/100%.md", "2023"},
    {"Jürgen", "cache", "README.md", "1999"},
    {"Zoë Ng", "perf", "src/cache.c", "2023"},
    {"Zoë Ng", "perf", "src/cache.c", "2024"},
    {"Zoë Ng", "perf", "lib/hash,map.c", "2023"},
    {"Zoë Ng", "perf", "lib/hash,map.c", "2024"},
    {"Zoë Ng", "cache", "src/cache.c", "2023"},
    {"Zoë Ng", "cache", "src/cache.c", "2024"},
    {"Zoë Ng", "cache", "lib/hash,map.c", "2023"},
    {"Zoë Ng", "cache", "lib/hash,map.c", "2024"},
    {"Jürgen", "perf", "src/cache.c", "2023"},
    {"Jürgen", "perf", "src/cache.c", "2024"},
    {"Jürgen", "perf", "lib/hash,map.c", "2023"},
    {"Jürgen", "perf", "lib/hash,map.c", "2024"},
    {"Jürgen", "cache", "src/cache.c", "2023"},
    {"Jürgen", "cache", "src/cache.c", "2024"},
    {"Jürgen", "cache", "lib/hash,map.c", "2023"},
    {"Jürgen", "cache", "lib/hash,map.c", "2024"},
};

// The concepts of a result file, each id of dimension k replaced by
// labels[k].at(id).
std::vector<LabelledSets> concepts_of_result_file(
    const std::string& content, const std::array<std::map<int, std::string>, 4>& labels) {
  std::vector<LabelledSets> concepts;
  std::istringstream lines(content);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.rfind("# base: ", 0) == 0) continue;  // no concept
    LabelledSets sets;
    size_t pos = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t open = line.find('{', pos);
      const size_t close = line.find('}', open);
      EXPECT_NE(close, std::string::npos) << line;
      if (close == std::string::npos) return {};
      std::istringstream ids(line.substr(open + 1, close - open - 1));
      std::string id;
      while (std::getline(ids, id, ',')) {
        if (id.find_first_not_of(' ') == std::string::npos) continue;
        sets[k].push_back(labels[k].at(std::stoi(id)));
      }
      std::sort(sets[k].begin(), sets[k].end());
      pos = close + 1;
    }
    concepts.push_back(sets);
  }
  std::sort(concepts.begin(), concepts.end());
  return concepts;
}

TEST(FlowTest, ExampleFromRawRecordsToLabelledConcepts) {
  TempDir scratch;
  ProgramRun run = run_in(scratch, QUADMINE_PREPARE_BINARY,
                  "--csv --header --columns author,keyword,path,date --time year -o labelled " +
                      quoted(QUADMINE_EXAMPLE_RAW));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "quadmine-prepare: 35 records read, 0 skipped, 34 distinct quadruples\n"
            "quadmine-prepare: 4 users, 4 tags, 5 resources, 26 values (21 of them periods without a record)\n");
  // Codes by hand: labels in byte order, blanks and % escaped.
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "labelled/users.dict")),
            "quadmine-set:ID 0 0 0 -\nAna%20María 0 1 0 -\nJürgen 0 2 0 -\nO'Brien,%20Pat 0 3 0 -\nZoë%20Ng 0 4 0 -\n");
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "labelled/resources.dict")),
            "- 0 0 0 quadmine-set:ID\n- 0 0 1 README.md\n- 0 0 2 docs/100%25.md\n- 0 0 3 lib/hash,map.c\n"
            "- 0 0 4 src/cache.c\n- 0 0 5 src/core%20file.c\n");
  // Every year from the first to the last has its code, so that codes
  // count years.
  std::string years = "quadmine-set:ID 0 0 0 -\n";
  for (int year = 1999; year <= 2024; ++year) {
    years += std::to_string(year) + " 0 " + std::to_string(year - 1998) + " 0 -\n";
  }
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "labelled/values.dict")), years);

  run = run_in(scratch, QUADMINE_BINARY, "--closed labelled/base.txt 2 2 2 2");
  ASSERT_EQ(run.status, 0) << run.out;
  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts labelled --format jsonl");
  ASSERT_EQ(run.status, 0) << run.err;
  // The two boxes of the records above; nothing else has two of each.
  const std::vector<LabelledSets> expected = {
      {{{"Ana María", "O'Brien, Pat"}, {"bug fix", "say \"hi\""},
        {"docs/100%.md", "src/core file.c"}, {"2022", "2023"}}},
      {{{"Jürgen", "Zoë Ng"}, {"cache", "perf"}, {"lib/hash,map.c", "src/cache.c"},
        {"2023", "2024"}}},
  };
  const std::vector<LabelledSets> labelled = concepts_of_json_lines(run.out);
  EXPECT_EQ(labelled, expected);

  // The same records coded by hand, with codes of no order and gaps, written
  // last record first, mined the same way and decoded through the hand
  // tables, give the same concepts label for label.
  std::array<std::map<std::string, int>, 4> hand_codes;
  std::array<std::map<int, std::string>, 4> hand_labels;
  std::string hand_base;
  for (auto record = std::rbegin(kExampleByHand); record != std::rend(kExampleByHand); ++record) {
    const char* fields[4] = {record->user, record->tag, record->resource, record->value};
    for (size_t k = 0; k < 4; ++k) {
      auto [entry, added] = hand_codes[k].emplace(fields[k], 0);
      if (added) {
        entry->second = 97 - 7 * static_cast<int>(hand_codes[k].size());
        hand_labels[k][entry->second] = fields[k];
      }
      hand_base += std::to_string(entry->second) + (k == 3 ? "\n" : " ");
    }
  }
  write_file(scratch / "hand.txt", hand_base);
  run = run_in(scratch, QUADMINE_BINARY, "--closed -o hand_concepts.txt hand.txt 2 2 2 2");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(concepts_of_result_file(read_file(scratch / "hand_concepts.txt"), hand_labels),
            labelled);

  // Both boxes have area 16: --top 1 keeps whichever the file lists first.
  // The headings are the input's column names, which prepare recorded.
  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts labelled --sort area --top 1");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string first_box =
      "  author:  Ana María | O'Brien, Pat\n"
      "  keyword: bug fix | say \"hi\"\n"
      "  path:    docs/100%.md | src/core file.c\n"
      "  date:    2022 | 2023\n";
  const std::string second_box =
      "  author:  Jürgen | Zoë Ng\n"
      "  keyword: cache | perf\n"
      "  path:    lib/hash,map.c | src/cache.c\n"
      "  date:    2023 | 2024\n";
  const size_t heading_end = run.out.find('\n');
  ASSERT_NE(heading_end, std::string::npos) << run.out;
  const std::string heading = run.out.substr(0, heading_end);
  const std::string box = run.out.substr(heading_end + 1);
  EXPECT_TRUE(box == first_box || box == second_box) << run.out;
  // Each box's rows: the raw records inside it, counted by hand in the
  // example (17 in the first, a record of it given twice; 16 in the second).
  EXPECT_EQ(heading.substr(heading.find(':')), std::string(": 2 users x 2 tags x 2 resources x 2 values, area 16, ") +
                                                   (box == first_box ? "17" : "16") + " rows");
}

// Awkward labels in every dimension come back byte for byte, through the
// dictionaries and JSON Lines or TSV. The result names every code itself,
// so the test does not hang on what the miner finds.
TEST(FlowTest, AwkwardLabelsRoundTrip) {
  const std::vector<std::string> labels = {
      "two words", " padded ", "comma, inside", "say \"hi\"", "100%", "%20 literal",
      "tab\there", "line\nbreak", "Zoë Ångström", "東京", "-", "a|b"};
  std::string csv = "user,tag,resource,value\n";
  auto quoted = [](const std::string& s) {
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
  };
  for (const auto& u : labels) {
    for (const auto& t : labels) {
      for (const auto& r : labels) csv += quoted(u) + "," + quoted(t) + "," + quoted(r) + ",v\n";
    }
  }
  TempDir scratch;
  write_file(scratch / "awkward.csv", csv);
  ProgramRun run = run_in(scratch, QUADMINE_PREPARE_BINARY, "--csv --header -o dicts awkward.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string every_code;
  for (size_t code = 1; code <= labels.size(); ++code) every_code += std::to_string(code) + ", ";
  write_file(scratch / "quadri_concepts.txt", "\nU = {" + every_code + "},  T = {" + every_code +
                                                "},  R = {" + every_code + "},  D = {1, }");

  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts dicts --format jsonl");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<LabelledSets> expected = {{sorted, sorted, sorted, {"v"}}};
  EXPECT_EQ(concepts_of_json_lines(run.out), expected);

  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts dicts --format tsv");
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t header_end = run.out.find('\n');
  const std::string row = run.out.substr(header_end + 1);
  ASSERT_EQ(row.find('\n'), row.size() - 1) << "one line per concept";
  const std::string users_field = row.substr(row.find('\t') + 1, row.find('\t', 2) - 2);
  std::vector<std::string> decoded;
  std::string current;
  const std::string field = users_field.substr(0, users_field.find('\t'));
  for (size_t i = 0; i <= field.size(); ++i) {
    if (i == field.size() || field[i] == '|') {
      decoded.push_back(current);
      current.clear();
    } else if (field[i] == '%') {
      current.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      current.push_back(field[i]);
    }
  }
  std::sort(decoded.begin(), decoded.end());
  EXPECT_EQ(decoded, sorted);
}

TEST(FlowTest, BadRecordsNameFileAndLineAndLeaveNoOutput) {
  TempDir scratch;
  write_file(scratch / "raw.csv", "u,t,r,when\na,b,\"c\nd\",2024-01-01\ne,f,g,yesterday\n");
  ProgramRun run = run_in(scratch, QUADMINE_PREPARE_BINARY, "--csv --header --time day -o out raw.csv");
  EXPECT_EQ(run.status, 1);
  // One line, which lists the forms that would have been read.
  EXPECT_EQ(run.err.rfind("quadmine-prepare: raw.csv:4: timestamp 'yesterday' does not parse; "
                          "accepted: 2023; 2023-03; ", 0),
            0u)
      << run.err;
  EXPECT_NE(run.err.find("Tue, 14 Mar 2023 10:00:00 +0100"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_FALSE(std::filesystem::exists(scratch / "out"));

  run = run_in(scratch, QUADMINE_PREPARE_BINARY, "--csv --header --time day --skip-bad -o out raw.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "1 1 1 1\n");

  write_file(scratch / "quadri_concepts.txt", "\nU = {1, },  T = {1, },  R = {1, },  D = {2, }");
  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts out");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quadmine-label: code 2 (values, concept 1) is not in dictionary out/values.dict, "
            "whose codes run from 1 to 1: the result does not come from the base of these "
            "dictionaries\n");
}

// quadmine-label reads one prepared set whole while quadmine-prepare
// replaces it again and again: the old set or the new one, never users of
// one beside tags of the other (which a quarter of such reads used to
// give, with exit 0). The two inputs have the same shape, so the same
// base: only their labels, and so their sets' identities, differ.
TEST(FlowTest, LabelReadsOneWholeSetWhilePrepareReplacesIt) {
  TempDir scratch;
  // A header, so that a listing made without prepare.json (its column
  // names) or counts.txt (the rows) shows it, as one of files of two sets
  // would.
  for (const char* prefix : {"a", "b"}) {
    std::string records = "who\twhat\twhere\twhen\n";
    for (int i = 0; i < 20000; ++i) {
      records += std::string(prefix) + "-user" + std::to_string(i % 500) + "\t" + prefix + "-tag" +
                 std::to_string(i % 97) + "\t" + prefix + "-resource" + std::to_string(i) + "\t" +
                 prefix + "-value" + std::to_string(i % 7) + "\n";
    }
    write_file(scratch / (std::string(prefix) + ".tsv"), records);
    ASSERT_EQ(run_in(scratch, QUADMINE_PREPARE_BINARY, std::string("--header -o set-") + prefix + " " + prefix + ".tsv").status, 0);
  }
  ASSERT_EQ(read_file(scratch / "set-a/base.txt"), read_file(scratch / "set-b/base.txt"));
  write_file(scratch / "result.txt", "\nU = {1, 500, },  T = {1, 97, },  R = {1, 20000, },  D = {1, 7, }");
  const ProgramRun a = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set-a result.txt");
  const ProgramRun b = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set-b result.txt");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_NE(a.out, b.out);
  ASSERT_NE(a.out.find("who:"), std::string::npos) << a.out;
  ASSERT_NE(a.out.find(", 1 row\n"), std::string::npos) << a.out;
  ASSERT_EQ(run_in(scratch, QUADMINE_PREPARE_BINARY, "--header -o out a.tsv").status, 0);

  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int round = 0; round < 40; ++round) {
      const ProgramRun run =
          run_in(scratch, QUADMINE_PREPARE_BINARY, round % 2 == 0 ? "--header -o out b.tsv" : "--header -o out a.tsv");
      EXPECT_EQ(run.status, 0) << run.err;
    }
    writing = false;
  });
  int reads = 0, mixed = 0;
  std::string failures;
  while (writing && reads < 1000) {
    const ProgramRun run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts out result.txt");
    ++reads;
    if (run.status != 0) failures += run.err;
    else if (run.out != a.out && run.out != b.out) ++mixed;
  }
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
  EXPECT_EQ(failures, "") << "of " << reads << " reads";
}

}  // namespace
