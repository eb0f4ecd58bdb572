// Runs the built programs as a user would: quadmine-prepare on raw records,
// quadmine on the base it writes, quadmine-label on the result.

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "scratch_directory.h"

namespace {

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `program` with `args` (already quoted) in `directory`.
ProgramRun RunIn(const ScratchDirectory& directory, const char* program, const std::string& args) {
  const std::string command = "cd " + Quoted(directory.path()) + " && " + Quoted(program) + " " +
                              args + " > stdout.txt 2> stderr.txt < /dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(directory / "stdout.txt"),
          ReadFile(directory / "stderr.txt")};
}

// A concept as four sorted label lists, so that comparisons ignore order.
using LabelledSets = std::array<std::vector<std::string>, 4>;

std::vector<LabelledSets> ConceptsOfJsonLines(const std::string& jsonl) {
  std::vector<LabelledSets> concepts;
  size_t start = 0;
  while (start < jsonl.size()) {
    const size_t end = jsonl.find('\n', start);
    const auto object = nlohmann::json::parse(jsonl.substr(start, end - start));
    LabelledSets sets;
    const char* names[4] = {"users", "tags", "resources", "values"};
    for (int k = 0; k < 4; ++k) {
      sets[k] = object[names[k]].get<std::vector<std::string>>();
      std::sort(sets[k].begin(), sets[k].end());
    }
    concepts.push_back(sets);
    start = end + 1;
  }
  std::sort(concepts.begin(), concepts.end());
  return concepts;
}

TEST(FlowTest, ExampleFromRawRecordsToLabelledConcepts) {
  ScratchDirectory scratch;
  ProgramRun run = RunIn(scratch, QUADMINE_PREPARE_BINARY,
                  "--csv --header --columns author,keyword,path,date --time year -o labelled " +
                      Quoted(QUADMINE_EXAMPLE_RAW));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "quadmine-prepare: 35 records read, 0 skipped, 34 distinct quadruples\n"
            "quadmine-prepare: 4 users, 4 tags, 5 resources, 5 values\n");
  // Codes by hand: labels in byte order, blanks and % escaped.
  EXPECT_EQ(ReadFile(scratch / "labelled/users.dict"),
            "Ana%20María 0 1 0 -\nJürgen 0 2 0 -\nO'Brien,%20Pat 0 3 0 -\nZoë%20Ng 0 4 0 -\n");
  EXPECT_EQ(ReadFile(scratch / "labelled/resources.dict"),
            "- 0 0 1 README.md\n- 0 0 2 docs/100%25.md\n- 0 0 3 lib/hash,map.c\n"
            "- 0 0 4 src/cache.c\n- 0 0 5 src/core%20file.c\n");
  // The offsets move two dates back into 2023 and two forward into 2024.
  EXPECT_EQ(ReadFile(scratch / "labelled/values.dict"),
            "1999 0 1 0 -\n2021 0 2 0 -\n2022 0 3 0 -\n2023 0 4 0 -\n2024 0 5 0 -\n");

  run = RunIn(scratch, QUADMINE_BINARY, "labelled/base.txt 2 2 2 1");
  ASSERT_EQ(run.status, 0) << run.out;
  run = RunIn(scratch, QUADMINE_LABEL_BINARY, "--dicts labelled --format jsonl");
  ASSERT_EQ(run.status, 0) << run.err;
  // The two boxes of the example, worked out from its records.
  const std::vector<LabelledSets> expected = {
      {{{"Ana María", "O'Brien, Pat"}, {"bug fix", "say \"hi\""},
        {"docs/100%.md", "src/core file.c"}, {"2022"}}},
      {{{"Jürgen", "Zoë Ng"}, {"cache", "perf"}, {"lib/hash,map.c", "src/cache.c"},
        {"2023", "2024"}}},
  };
  EXPECT_EQ(ConceptsOfJsonLines(run.out), expected);

  run = RunIn(scratch, QUADMINE_LABEL_BINARY, "--dicts labelled --sort area --top 1");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Concept 2: 2 users x 2 tags x 2 resources x 2 values, area 16\n"
            "  users:     Jürgen | Zoë Ng\n"
            "  tags:      cache | perf\n"
            "  resources: lib/hash,map.c | src/cache.c\n"
            "  values:    2023 | 2024\n");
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
  ScratchDirectory scratch;
  WriteFile(scratch / "awkward.csv", csv);
  ProgramRun run = RunIn(scratch, QUADMINE_PREPARE_BINARY, "--csv --header -o dicts awkward.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string every_code;
  for (size_t code = 1; code <= labels.size(); ++code) every_code += std::to_string(code) + ", ";
  WriteFile(scratch / "quadri_concepts.txt", "\nU = {" + every_code + "},  T = {" + every_code +
                                                "},  R = {" + every_code + "},  D = {1, }");

  run = RunIn(scratch, QUADMINE_LABEL_BINARY, "--dicts dicts --format jsonl");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> sorted = labels;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<LabelledSets> expected = {{sorted, sorted, sorted, {"v"}}};
  EXPECT_EQ(ConceptsOfJsonLines(run.out), expected);

  run = RunIn(scratch, QUADMINE_LABEL_BINARY, "--dicts dicts --format tsv");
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
  ScratchDirectory scratch;
  WriteFile(scratch / "raw.csv", "u,t,r,when\na,b,\"c\nd\",2024-01-01\ne,f,g,yesterday\n");
  ProgramRun run = RunIn(scratch, QUADMINE_PREPARE_BINARY, "--csv --header --time day -o out raw.csv");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-prepare: raw.csv:4: timestamp 'yesterday' does not parse\n");
  EXPECT_FALSE(std::filesystem::exists(scratch / "out"));

  run = RunIn(scratch, QUADMINE_PREPARE_BINARY, "--csv --header --time day --skip-bad -o out raw.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(scratch / "out/base.txt"), "1 1 1 1\n");

  WriteFile(scratch / "quadri_concepts.txt", "\nU = {1, },  T = {1, },  R = {1, },  D = {2, }");
  run = RunIn(scratch, QUADMINE_LABEL_BINARY, "--dicts out");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quadmine-label: code 2 (values, concept 1) is not in dictionary out/values.dict\n");
}

}  // namespace
