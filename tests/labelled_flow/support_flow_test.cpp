// Support end to end, with the built programs: quadmine-prepare counts each
// distinct record's rows, quadmine-label gives every concept its rows and,
// with --missing, the tuples its box lacks; stop labels drop records at
// prepare and hide labels at label. Every figure is checked against a
// plain count over the raw rows.

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using Row = std::array<std::string, 4>;
// The keys follow the column order of Row, so index k means the same dimension in a raw row, in
// Listed::sets and in Listed::sizes.
constexpr const char* kKeys[4] = {"users", "tags", "resources", "values"};

// The arguments are pasted in unquoted, so the shell splits them into words; relative names in
// them resolve inside the test's own directory. Standard input is /dev/null, so a test that feeds
// a pipe or a file has to call run_command itself.
ProgramRun run_in(const TempDir& directory, const char* program, const std::string& args) {
  return run_command(directory.path(), shell_quoted(program) + " " + args + " < /dev/null");
}

// A label: the prefix and the number.
std::string named(const char* prefix, uint64_t number) {
  std::string label(prefix);
  label += std::to_string(number);
  return label;
}

// Raw rows with many repeats: a dense block (so that concepts exist), with
// holes, and noise around it.
std::vector<Row> raw_rows(unsigned seed) {
  // The block is 4 x 3 x 3 x 2 = 72 tuples, each left out with a chance of one in nine. The holes
  // are what later gives the concepts absent tuples.
  std::mt19937 random(seed);
  std::vector<Row> rows;
  for (unsigned u = 0; u < 4; ++u) {
    for (unsigned t = 0; t < 3; ++t) {
      for (unsigned r = 0; r < 3; ++r) {
        for (unsigned v = 0; v < 2; ++v) {
          if (random() % 9 == 0) continue;  // a hole
          const Row row = {named("user ", u), t == 0 ? std::string("fix") : named("tag", t),
                           named("file", r), named("v", v)};
          // One to four copies of the tuple, so that counting rows and counting distinct records
          // give different figures.
          const uint64_t repeats = 1 + random() % 4;
          for (uint64_t i = 0; i < repeats; ++i) rows.push_back(row);
        }
      }
    }
  }
  // The noise reaches beyond the block (users 4 and 5, tags 3 and 4, and so on) but can also fall
  // inside it, where it adds a repeat or fills a hole. That does no harm, as the expected figures
  // are counted from the finished rows and not from the way they were made.
  for (int i = 0; i < 30; ++i) {
    rows.push_back({named("user ", random() % 6), named("tag", random() % 5),
                    named("file", random() % 5), named("v", random() % 3)});
  }
  // Spreads the copies of a tuple apart, so a count that only merged neighbouring equal rows would
  // come out wrong.
  std::shuffle(rows.begin(), rows.end(), random);
  return rows;
}

std::string tsv_of(const std::vector<Row>& rows) {
  std::string text;
  for (const Row& row : rows) text += row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\n";
  return text;
}

// One concept as read back from the JSON output. The sizes are kept apart from the sets because a
// hidden stop label leaves its list but still counts in the size. An empty `rows` means that the
// output had no such key, which is different from zero rows.
struct Listed {
  std::array<std::set<std::string>, 4> sets;
  std::array<uint64_t, 4> sizes{};
  uint64_t absent = 0;
  std::optional<uint64_t> rows;
  std::set<Row> missing;
};

// Reads one JSON object per line, in output order; empty text gives an empty list. Each line is
// expected to end in a newline, since the next one is taken to start right after it.
std::vector<Listed> listed_of(const std::string& jsonl) {
  std::vector<Listed> out;
  size_t start = 0;
  while (start < jsonl.size()) {
    const size_t end = jsonl.find('\n', start);
    const auto object = nlohmann::json::parse(jsonl.substr(start, end - start));
    Listed c;
    for (size_t k = 0; k < 4; ++k) {
      for (const auto& label : object[kKeys[k]]) c.sets[k].insert(label.get<std::string>());
      c.sizes[k] = object["sizes"][kKeys[k]].get<uint64_t>();
    }
    c.absent = object["absent"].get<uint64_t>();
    // `rows` and `missing` are optional keys. The object is const, and operator[] on a const
    // nlohmann object requires the key to exist, hence the test with contains().
    if (object.contains("rows")) c.rows = object["rows"].get<uint64_t>();
    if (object.contains("missing")) {
      for (const auto& tuple : object["missing"]) {
        c.missing.insert({tuple[0].get<std::string>(), tuple[1].get<std::string>(),
                          tuple[2].get<std::string>(), tuple[3].get<std::string>()});
      }
    }
    out.push_back(std::move(c));
    start = end + 1;
  }
  return out;
}

// A row lies in the concept's box only if each of its four labels is in the set of the same
// dimension; one label outside is enough to exclude it.
bool inside(const Row& row, const Listed& c) {
  for (size_t k = 0; k < 4; ++k) {
    if (c.sets[k].count(row[k]) == 0) return false;
  }
  return true;
}

// The plain count: the raw rows whose four labels lie in the concept's sets.
uint64_t plain_rows(const std::vector<Row>& rows, const Listed& c) {
  // Repeats count each time: a tuple that occurs three times in the raw data adds three.
  return static_cast<uint64_t>(
      std::count_if(rows.begin(), rows.end(), [&](const Row& row) { return inside(row, c); }));
}

// The plain missing tuples: the box's tuples that no raw row has.
std::set<Row> plain_missing(const std::vector<Row>& rows, const Listed& c) {
  // The set drops the repeats, leaving the distinct tuples to look up. The loops then walk the
  // whole product of the four sets: a 2 x 2 x 1 x 1 box with three of its tuples present yields
  // one missing tuple.
  const std::set<Row> present(rows.begin(), rows.end());
  std::set<Row> missing;
  for (const auto& u : c.sets[0]) {
    for (const auto& t : c.sets[1]) {
      for (const auto& r : c.sets[2]) {
        for (const auto& v : c.sets[3]) {
          if (present.count({u, t, r, v}) == 0) missing.insert({u, t, r, v});
        }
      }
    }
  }
  return missing;
}

// One way through the three programs. Both option strings are pasted into command lines, so an
// empty one simply adds nothing.
struct SupportCase {
  const char* name;
  const char* mine;         // quadmine's options and thresholds
  const char* stop_prepare;  // quadmine-prepare's stop labels, or ""
};

const SupportCase kCases[] = {
    {"exact", "--closed", ""},
    {"exact with noise", "--closed --noise 2 2 2 2", ""},
    {"noise and a stop label at prepare", "--closed --noise 1 1 1 1", "--stop-label tags=fix"},
    {"default run", "", ""},
};

TEST(SupportFlowTest, RowsAndMissingTuplesMatchAPlainCount) {
  for (const SupportCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    // The fixed seed gives each case the same raw rows, so the cases differ only in their options.
    std::vector<Row> rows = raw_rows(7);
    write_file(scratch / "raw.tsv", tsv_of(rows));
    ProgramRun run = run_in(scratch, QUADMINE_PREPARE_BINARY,
                            std::string(c.stop_prepare) + " -o set raw.tsv");
    ASSERT_EQ(run.status, 0) << run.err;
    if (*c.stop_prepare != '\0') {
      // Applies the same stop label to the raw rows, so that the plain counts below describe the
      // data the base was made from. The number dropped is taken before the erase, while `kept`
      // and the old end are still valid, and it counts repeats, as the message must.
      const auto kept = std::remove_if(rows.begin(), rows.end(), [](const Row& row) { return row[1] == "fix"; });
      const size_t dropped = static_cast<size_t>(rows.end() - kept);
      rows.erase(kept, rows.end());
      EXPECT_NE(run.err.find(std::to_string(dropped) + " records dropped for a stop label (tags: " +
                             std::to_string(dropped) + ")"),
                std::string::npos)
          << run.err;
    }
    run = run_in(scratch, QUADMINE_BINARY, std::string(c.mine) + " -o result.txt set/base.txt 2 2 2 1");
    ASSERT_EQ(run.status, 0) << run.out;
    run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set --format jsonl --missing result.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Listed> listed = listed_of(run.out);
    // With no concepts the loop below would check nothing and the test would pass.
    ASSERT_FALSE(listed.empty());
    bool any_missing = false;
    for (const Listed& concept_listed : listed) {
      // Has to stop the test, not just record a failure, because the next line dereferences the
      // optional.
      ASSERT_TRUE(concept_listed.rows.has_value());
      EXPECT_EQ(*concept_listed.rows, plain_rows(rows, concept_listed));
      EXPECT_EQ(concept_listed.missing, plain_missing(rows, concept_listed));
      // Ties the listed tuples to the `absent` figure, which the program prints separately.
      EXPECT_EQ(concept_listed.missing.size(), concept_listed.absent);
      any_missing |= !concept_listed.missing.empty();
      if (*c.stop_prepare != '\0') {
        EXPECT_EQ(concept_listed.sets[1].count("fix"), 0u);
      }
    }
    // Makes sure the comparison of missing tuples was not only between empty sets in the cases
    // that allow noise.
    if (std::string(c.mine).find("noise") != std::string::npos) {
      EXPECT_TRUE(any_missing);
    }
    // --sort rows: the most rows first, ties in file order; --top keeps the
    // first ones, from a file or a pipe alike.
    for (const char* input : {"result.txt", "- < result.txt"}) {
      // Calls run_command directly: run_in would add its own redirection from /dev/null after the
      // `< result.txt` of the second input and override it.
      run = run_command(scratch.path(), shell_quoted(QUADMINE_LABEL_BINARY) +
                                            " --dicts set --format jsonl --sort rows --top 3 " + input);
      ASSERT_EQ(run.status, 0) << run.err;
      std::vector<uint64_t> all_rows;
      for (const Listed& l : listed) all_rows.push_back(*l.rows);
      // Sorting through reverse iterators leaves the largest first: 5, 9, 2, 7 becomes 9, 7, 5, 2,
      // and the next line keeps 9, 7, 5. Fewer than three concepts are all kept. Only the counts
      // are compared, so the order of ties plays no part.
      std::sort(all_rows.rbegin(), all_rows.rend());
      all_rows.resize(std::min<size_t>(3, all_rows.size()));
      std::vector<uint64_t> sorted_rows;
      for (const Listed& l : listed_of(run.out)) sorted_rows.push_back(*l.rows);
      EXPECT_EQ(sorted_rows, all_rows) << input;
    }
  }
}

// Every format shows the rows (and the missing tuples when asked); TSV puts
// them in columns of their own.
TEST(SupportFlowTest, EveryFormatShowsRows) {
  TempDir scratch;
  // Seven rows but four distinct records: a/x twice, b/x once, a/y once and b/y three times.
  write_file(scratch / "raw.tsv", "a\tx\tr\tv\na\tx\tr\tv\nb\tx\tr\tv\na\ty\tr\tv\nb\ty\tr\tv\nb\ty\tr\tv\nb\ty\tr\tv\n");
  ASSERT_EQ(run_in(scratch, QUADMINE_PREPARE_BINARY, "-o set raw.tsv").status, 0);
  EXPECT_EQ(read_file(scratch / "set/base.txt"), "1 1 1 1\n2 1 1 1\n1 2 1 1\n2 2 1 1\n");
  const std::string counts = read_file(scratch / "set/counts.txt");
  // The first line of counts.txt is skipped. Each other line is a record of base.txt, in the same
  // order, followed by its number of rows: 2 + 1 + 1 + 3 = 7.
  EXPECT_EQ(counts.substr(counts.find('\n') + 1), "1 1 1 1 2\n2 1 1 1 1\n1 2 1 1 1\n2 2 1 1 3\n");
  ASSERT_EQ(run_in(scratch, QUADMINE_BINARY, "--closed -o result.txt set/base.txt 2 2 1 1").status, 0);
  ProgramRun run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set result.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  // The area counts distinct tuples, 2 x 2 x 1 x 1 = 4, while the rows add up the repeats to 7.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "Concept 1: 2 users x 2 tags x 1 resources x 1 values, area 4, 7 rows");
  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set --format tsv --missing result.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  // The box is full, so `absent` is 0 and the `missing` column is empty: the line ends in a tab.
  EXPECT_EQ(run.out,
            "id\tcolumn 1\tcolumn 2\tcolumn 3\tcolumn 4\tn_column 1\tn_column 2\tn_column 3\tn_column 4\t"
            "area\tabsent\trows\tmissing\n1\ta|b\tx|y\tr\tv\t2\t2\t1\t1\t4\t0\t7\t\n");
}

// A set prepared before counts has no rows column and is no error; --missing
// then says what it needs. Counts of another base are warned of.
TEST(SupportFlowTest, SetsWithoutOrWithWrongCounts) {
  TempDir scratch;
  write_file(scratch / "raw.tsv", "a\tx\tr\tv\nb\tx\tr\tv\na\ty\tr\tv\nb\ty\tr\tv\n");
  ASSERT_EQ(run_in(scratch, QUADMINE_PREPARE_BINARY, "-o set raw.tsv").status, 0);
  ASSERT_EQ(run_in(scratch, QUADMINE_BINARY, "--closed -o result.txt set/base.txt 2 2 1 1").status, 0);
  // counts.txt is a file the run reads: never its output.
  ProgramRun refused = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set -o set/counts.txt result.txt");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("which this run reads"), std::string::npos) << refused.err;
  const std::string counts = read_file(scratch / "set/counts.txt");
  // Cuts off the last record, leaving three. The concept still has area 4, and 3 records plus 0
  // absent tuples do not add up to it, which sets off the warning; the run itself still succeeds.
  write_file(scratch / "set/counts.txt", counts.substr(0, counts.rfind("2 2 1 1 1\n")));
  ProgramRun run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set result.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("warning: concept 1 covers 3 records of set/counts.txt and 0 absent tuples, "
                         "not its area 4: the result may not come from the base of this set"),
            std::string::npos)
      << run.err;
  // From here on the set stands for one prepared without counts. Plain labelling works and leaves
  // out the column, but options that depend on the counts must fail.
  std::filesystem::remove(scratch / "set/counts.txt");
  run = run_in(scratch, QUADMINE_LABEL_BINARY, "--dicts set --format tsv result.txt");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')).find("rows"), std::string::npos) << run.out;
  for (const char* option : {"--missing", "--sort rows"}) {
    run = run_in(scratch, QUADMINE_LABEL_BINARY, std::string("--dicts set ") + option + " result.txt");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(option) + " needs the counts.txt"), std::string::npos) << run.err;
  }
}

// quadmine-label's stop labels leave the lists, not the sizes; from a file
// or one by one; a bad dimension is refused.
TEST(SupportFlowTest, LabelHidesStopLabels) {
  TempDir scratch;
  write_file(scratch / "raw.tsv", "a\tfix\tr\tv\nb\tfix\tr\tv\na\tcache\tr\tv\nb\tcache\tr\tv\n");
  // Mixes a CRLF line, a label that the data does not have and a blank line; none of them may
  // cause an error or keep `fix` from being hidden.
  write_file(scratch / "stop.txt", "docs\r\nfix\n\n");
  ASSERT_EQ(run_in(scratch, QUADMINE_PREPARE_BINARY, "-o set raw.tsv").status, 0);
  ASSERT_EQ(run_in(scratch, QUADMINE_BINARY, "--closed -o result.txt set/base.txt 2 2 1 1").status, 0);
  for (const char* stop : {"--stop-label tags=fix", "--stop-labels tags=stop.txt"}) {
    SCOPED_TRACE(stop);
    const ProgramRun run =
        run_in(scratch, QUADMINE_LABEL_BINARY, std::string("--dicts set --format jsonl ") + stop + " result.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<Listed> listed = listed_of(run.out);
    ASSERT_EQ(listed.size(), 1u);
    // The concept has two tags, `fix` and `cache`. Only `cache` is listed, yet the size stays 2.
    EXPECT_EQ(listed[0].sets[1], (std::set<std::string>{"cache"}));
    EXPECT_EQ(listed[0].sizes[1], 2u);
  }
  const struct {
    const char* args;
    const char* message;
  } refused[] = {
      {"--stop-label tag=fix", "--stop-label wants users=LABEL"},
      {"--stop-label tags=", "the label is empty"},
      {"--stop-labels tags=absent.txt", "cannot read absent.txt"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.args);
    // Both programs take the stop options and must refuse them with the same message. The rest of
    // each command line is valid, so the stop option is the only reason to fail.
    for (const auto& [program, rest] : {std::pair{QUADMINE_LABEL_BINARY, " --dicts set result.txt"},
                                        std::pair{QUADMINE_PREPARE_BINARY, " -o out raw.tsv"}}) {
      const ProgramRun run = run_in(scratch, program, std::string(r.args) + rest);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    }
  }
}

}  // namespace
