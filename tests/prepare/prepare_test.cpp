/*
 * Runs the preparation of labelled records on small input files in a temporary directory and
 * checks the exit status, the messages and the bytes written. A test typically fills a
 * PrepareOptions, often through reading or yearly, hands it to run_with, and reads the output
 * files back. run_with turns a UserError into status 1 and its text, so refusals are compared as
 * plain strings; prepare_records is also called directly to compare its in-memory result with the
 * files. Tests share no files, since each makes its own TempDir. Within a test the order of runs
 * matters: a check that the output directory does not exist has to come before the first run that
 * succeeds.
 */
#include "prepare/prepare.h"
#include "prepared_set/description.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/set_identity.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The files whose content depends on the records alone. prepare.json is left out because it lists
// the input paths, which would make two runs over differently split inputs differ; it is checked
// in a test of its own, as is counts.txt.
const char* const kOutputFiles[] = {"base.txt", "users.dict", "tags.dict", "resources.dict",
                                    "values.dict"};

// The result of one run: status is 0 on success and 1 after a UserError, and messages holds the
// run's text in the order it was produced.
struct Outcome {
  int status;
  std::string messages;
};

// The exit status and standard error that quadmine-prepare's main would give.
Outcome run_with(const PrepareOptions& options) {
  std::ostringstream messages;
  try {
    run_prepare(options, messages);
  } catch (const UserError& error) {
    // What was written before the failure is kept and the error text follows it unchanged, so
    // tests that compare the whole string also check that nothing else was printed. Only UserError
    // is caught; an exception of another type leaves run_with and fails the test.
    return {1, messages.str() + error.what()};
  }
  return {0, messages.str()};
}

std::string outputs(const std::string& directory) {
  std::string all;
  for (const char* name : kOutputFiles) {
    // The file name goes before each content, so a mismatch in the joined string shows which file
    // differs, and text moving from one file to another cannot go unnoticed.
    all += std::string("== ") + name + "\n" + read_file(directory + "/" + name);
  }
  return all;
}

// Options that read `inputs` and write into scratch/out, the rest at
// their defaults.
PrepareOptions reading(const TempDir& scratch, std::vector<std::string> inputs) {
  PrepareOptions options;
  options.inputs = std::move(inputs);
  // The directory is named but not created here, which lets tests use its absence as proof that a
  // refused run wrote nothing.
  options.output_directory = scratch / "out";
  return options;
}

// Options that read `records`, tab-separated, from scratch/in.tsv with
// --time year.
PrepareOptions yearly(const TempDir& scratch, const std::string& records) {
  // Each call replaces scratch/in.tsv, so two option sets made this way over one scratch directory
  // would both read the later records.
  write_file(scratch / "in.tsv", records);
  PrepareOptions options = reading(scratch, {scratch / "in.tsv"});
  options.time = TimeGrain::kYear;
  return options;
}

// Covers the whole path for CSV input: named columns, a quoted field, an unused column, timestamps
// with offsets, escaping in the dictionaries, and the order of rows and codes.
TEST(PrepareTest, WritesTheSortedBaseAndDictionaries) {
  TempDir scratch;
  // Days are taken in UTC. Zoë's 2023-12-31T23:30-02:00 is 01:30 on 2024-01-01 and so gets day
  // code 2, while bob's 23:59:59Z stays on 2023-12-31, code 1. Bucketing by the local date would
  // give Zoë's row code 1.
  write_file(scratch / "in.csv",
            "who,extra,what,where,when\n"
            "bob,x,b tag,r/2,2024-01-01T10:00Z\n"
            "\"Zoë\",y,a%tag,r/1,2023-12-31T23:30-02:00\n"
            "bob,z,a%tag,r/1,2024-01-01T05:00+01:00\n"
            "bob,z,a%tag,r/1,2023-12-31T23:59:59Z\n");
  PrepareOptions options = reading(scratch, {scratch / "in.csv"});
  options.format = {true, ','};
  options.header = true;
  options.columns = {"who", "what", "where", "when"};
  options.time = TimeGrain::kDay;
  const Outcome outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  // Rows are ordered by value code first, which is why "2 1 1 1" precedes "1 1 1 2". Zoë is coded
  // before bob because byte 'Z' (0x5A) is below 'b' (0x62). In the dictionaries a percent sign
  // becomes %25 and a space %20, while the bytes of "ë" stay as they are. The identity is masked
  // since it follows from the content.
  EXPECT_EQ(with_set_identity_hidden(outputs(scratch / "out")),
            "== base.txt\n"
            "2 1 1 1\n1 1 1 2\n2 1 1 2\n2 2 2 2\n"
            "== users.dict\nquadmine-set:ID 0 0 0 -\nZoë 0 1 0 -\nbob 0 2 0 -\n"
            "== tags.dict\nquadmine-set:ID 0 0 0 -\na%25tag 0 1 0 -\nb%20tag 0 2 0 -\n"
            "== resources.dict\n- 0 0 0 quadmine-set:ID\n- 0 0 1 r/1\n- 0 0 2 r/2\n"
            "== values.dict\nquadmine-set:ID 0 0 0 -\n2023-12-31 0 1 0 -\n2024-01-01 0 2 0 -\n");
  EXPECT_NE(outcome.messages.find("4 records read, 0 skipped, 4 distinct quadruples"),
            std::string::npos)
      << outcome.messages;
  EXPECT_NE(outcome.messages.find("2 users, 2 tags, 2 resources, 2 values"), std::string::npos);
}

// With --time, every period from the first to the last has its code, so
// that the codes of two values differ by the periods between them.
TEST(PrepareTest, TimeCodesCountPeriodsAcrossEmptyOnes) {
  TempDir scratch;
  const PrepareOptions options =
      yearly(scratch, "ann\tt\tr\t2019-05-01\nbob\tt\tr\t2022-11-30\nann\tt\tr\t2020-02-02\n");
  const Outcome outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  // The years run from 2019 to 2022, so bob's 2022 is code 4, not 3: 2021 takes code 3 although no
  // record falls in it. The last two rows are therefore two periods apart, as the years are.
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "1 1 1 1\n1 1 1 2\n2 1 1 4\n");
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "out/values.dict")),
            "quadmine-set:ID 0 0 0 -\n2019 0 1 0 -\n2020 0 2 0 -\n2021 0 3 0 -\n2022 0 4 0 -\n");
}

// A span of more periods than --max-periods allows (two far dates by day
// would make millions of codes) is refused, naming the records at both
// ends, before anything is written; --max-periods allows it.
TEST(PrepareTest, TooManyPeriodsAreRefusedNamingBothEnds) {
  TempDir scratch;
  // The earliest date is put in the second line of one file and the latest in the first line of
  // the other, so the message is right only if file and line are kept for both ends across inputs.
  write_file(scratch / "a.tsv", "ann\tt\tr\t2020-01-01\nbob\tt\tr\t0001-01-01\n");
  write_file(scratch / "b.tsv", "cid\tt\tr\t9999-12-31T10:00Z\nann\tt\tr\t2021-01-01\n");
  PrepareOptions options = reading(scratch, {scratch / "a.tsv", scratch / "b.tsv"});
  options.time = TimeGrain::kDay;
  Outcome outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  // The count includes both end days: 0001-01-01 to 9999-12-31 is 3652059 days, against a limit of
  // 1000000 that applies when max_periods is not set. The timestamps are quoted as they were
  // written, hour included, not as their buckets.
  EXPECT_EQ(outcome.messages,
            "quadmine-prepare: the timestamps span 3652059 periods of day, more than 1000000: the earliest "
            "'0001-01-01' (" + (scratch / "a.tsv") + ":2), the latest '9999-12-31T10:00Z' (" +
                (scratch / "b.tsv") + ":1); choose a coarser --time, or allow more with --max-periods N\n");
  EXPECT_FALSE(fs::exists(scratch / "out"));
  // The same records by year span 9999 periods, which is under the limit, so the coarser grain
  // that the message proposes does work.
  options.time = TimeGrain::kYear;
  EXPECT_EQ(run_with(options).status, 0);
  // The limit itself is allowed; one period fewer is not.
  write_file(scratch / "c.tsv", "ann\tt\tr\t2020-01-01\nbob\tt\tr\t2020-01-10\n");
  options = reading(scratch, {scratch / "c.tsv"});
  options.time = TimeGrain::kDay;
  // From 2020-01-01 to 2020-01-10 there are 10 days counting both ends, so 10 is the smallest
  // limit that passes and 9 fails. This pins the inclusive count against an error of one.
  options.max_periods = 10;
  EXPECT_EQ(run_with(options).status, 0);
  options.max_periods = 9;
  outcome = run_with(options);
  EXPECT_NE(outcome.messages.find("span 10 periods of day, more than 9"), std::string::npos) << outcome.messages;
}

// The same records in any order, split over files in any way, give the same
// files byte for byte.
TEST(PrepareTest, OutputDoesNotDependOnRecordOrder) {
  TempDir scratch;
  // The record u1, t2, r10, v occurs twice, so the comparison also covers the merging of
  // duplicates: five lines give four rows.
  const std::vector<std::string> lines = {"u3\tt1\tr9\tv\n", "u1\tt2\tr10\tv\n",
                                          "u2\tt1\tr9\tw\n", "u1\tt2\tr10\tv\n",
                                          "u10\tt1\tr1\tv\n"};
  std::string forward, backward;
  for (size_t i = 0; i < lines.size(); ++i) {
    forward += lines[i];
    backward += lines[lines.size() - 1 - i];
  }
  write_file(scratch / "forward.tsv", forward);
  // Cuts at a record boundary. The first two reversed lines take 12 bytes each, so the search from
  // 20 finds the newline at 23 and cut is 24: back1.tsv gets two records and back2.tsv the other
  // three. A cut inside a line would make broken records.
  const size_t cut = backward.find('\n', 20) + 1;
  write_file(scratch / "back1.tsv", backward.substr(0, cut));
  write_file(scratch / "back2.tsv", backward.substr(cut));
  PrepareOptions options;
  options.inputs = {scratch / "forward.tsv"};
  options.output_directory = scratch / "a";
  ASSERT_EQ(run_with(options).status, 0);
  options.inputs = {scratch / "back1.tsv", scratch / "back2.tsv"};
  options.output_directory = scratch / "b";
  ASSERT_EQ(run_with(options).status, 0);
  EXPECT_EQ(outputs(scratch / "a"), outputs(scratch / "b"));
  // Codes in byte order: "r10" < "r9", "u10" < "u2".
  EXPECT_EQ(read_file(scratch / "a/base.txt"), "2 1 1 1\n1 2 2 1\n4 1 3 1\n3 1 3 2\n");
}

// Each file has its own header, so columns may come in another order.
TEST(PrepareTest, HeadersAreResolvedFileByFile) {
  TempDir scratch;
  write_file(scratch / "one.tsv", "u\tt\tr\td\nU1\tT1\tR1\tD1\n");
  // The four names stand in reverse order here and an extra column follows. If the positions found
  // in one.tsv were reused, D1 would be read as a user and the second row would not be "2 1 1 1".
  write_file(scratch / "two.tsv", "d\tr\tt\tu\textra\nD1\tR1\tT1\tU2\tjunk\n");
  PrepareOptions options = reading(scratch, {scratch / "one.tsv", scratch / "two.tsv"});
  options.header = true;
  options.columns = {"u", "t", "r", "d"};
  const Outcome outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "1 1 1 1\n2 1 1 1\n");
}

// One input that must be refused. csv selects comma-separated parsing with quotes instead of tabs,
// time turns on bucketing by day, and message is the part of the error that follows the input
// path, beginning with the line number.
struct BadCase {
  const char* name;
  std::string input;
  bool csv;
  std::array<std::string, 4> columns;
  bool time;
  std::string message;
};

// The first bad record stops the run with its file and line, and the output
// directory is neither created nor changed.
TEST(PrepareTest, BadRecordsStopTheRunAndTouchNothing) {
  const BadCase cases[] = {
      {"too few columns", "h\ta\tb\tc\nu\tt\tr\n", false, {"1", "2", "3", "4"}, false,
       ":2: too few columns (3, the fourth-value column is 4)"},
      {"empty field", "h\ta\tb\tc\n\nu\t\tr\tv\n", false, {"1", "2", "3", "4"}, false,
       ":3: empty tag field (column 2)"},
      {"unknown column", "h\ta\tb\tc\nu\tt\tr\tv\n", false, {"h", "a", "nope", "c"}, false,
       ":1: unknown column name 'nope'"},
      {"timestamp", "h,a,b,c\n\"x\ny\",t,r,2024-02-30\n", true, {"1", "2", "3", "4"}, true,
       ":2: timestamp '2024-02-30' does not parse; accepted: " +
           accepted_timestamp_forms(BareNumber::kDate, "--epoch")},
      {"broken quote", "h,a,b,c\nu,t,r,2024-01-01\nu,\"t,r,v\n", true, {"1", "2", "3", "4"},
       true, ":3: quoted field not closed at the end of the file"},
      {"ambiguous column", "u\tt\tu\tv\nx\ty\tz\tw\n", false, {"u", "t", "3", "v"}, false,
       ":1: column name 'u' is ambiguous (columns 1 and 3)"},
      {"header of a byte-order-marked file", "\xEF\xBB\xBFu\tt\tr\tv\nx\ty\tz\tw\n\xEF\xBB\xBF",
       false, {"u", "t", "r", "nope"}, false, ":1: unknown column name 'nope'"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    write_file(scratch / "in.txt", c.input);
    PrepareOptions options;
    options.inputs = {scratch / "in.txt"};
    options.format = {c.csv, c.csv ? ',' : '\t'};
    options.header = true;
    options.columns = c.columns;
    if (c.time) options.time = TimeGrain::kDay;
    options.output_directory = scratch / "new";
    Outcome outcome = run_with(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.messages, "quadmine-prepare: " + (scratch / "in.txt") + c.message + "\n");
    EXPECT_FALSE(fs::exists(scratch / "new"));

    // The same bad input again, now with an output directory that already holds a base. The old
    // content must survive, and the count of one entry also rules out a partial or temporary file
    // left beside it.
    fs::create_directory(scratch / "old");
    write_file(scratch / "old/base.txt", "previous");
    options.output_directory = scratch / "old";
    outcome = run_with(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(read_file(scratch / "old/base.txt"), "previous");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "old"), fs::directory_iterator()),
              1);
  }
}

// prepare.json names the columns as the header does, or by number without
// one, and the options and counts of the run.
TEST(PrepareTest, RecordsTheColumnsAndOptions) {
  TempDir scratch;
  // A byte-order mark, and a repeated column name that is not used.
  write_file(scratch / "in.csv", "\xEF\xBB\xBFwho,x,what,x,where,when\nbob,1,t,2,r,2023\nann,1,t,2,r,2024\n");
  PrepareOptions options = reading(scratch, {scratch / "in.csv"});
  options.format = {true, ','};
  options.header = true;
  // "5" is a number although the file has a header; prepare.json must still record that column by
  // its name, "where". The name x occurs twice, which does no harm because no option asks for it.
  options.columns = {"who", "what", "5", "when"};
  options.time = TimeGrain::kYear;
  Outcome outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "out/prepare.json")),
            "{\n"
            "  \"format\": 1,\n"
            "  \"columns\": {\n"
            "    \"users\": \"who\",\n"
            "    \"tags\": \"what\",\n"
            "    \"resources\": \"where\",\n"
            "    \"values\": \"when\"\n"
            "  },\n"
            "  \"time\": \"year\",\n"
            "  \"inputs\": [\n"
            "    \"" + (scratch / "in.csv") + "\"\n"
            "  ],\n"
            "  \"records\": 2,\n"
            "  \"program\": \"" + prepare_program_version() + "\",\n"
            "  \"set\": \"ID\",\n"
            "  \"base\": \"" + base_fingerprint(read_file(scratch / "out/base.txt")) + "\"\n"
            "}\n");
  EXPECT_EQ(with_set_identity_hidden(read_file(scratch / "out/users.dict")),
            "quadmine-set:ID 0 0 0 -\nann 0 1 0 -\nbob 0 2 0 -\n");

  write_file(scratch / "in.tsv", "a\tb\tc\td\n");
  // Starting from fresh options drops the CSV format, the header and the time grain of the first
  // run. The output goes into the same directory, so this run also has to replace the set that is
  // already there.
  options = PrepareOptions();
  options.inputs = {scratch / "in.tsv", "-"};
  options.output_directory = scratch / "out";
  options.columns = {"4", "3", "2", "1"};
  // The input "-" is standard input. Pointing it at /dev/null makes it end at once, so the run
  // neither waits for a terminal nor picks up records from whatever started the tests; the one
  // record counted below comes from in.tsv.
  ASSERT_EQ(freopen("/dev/null", "r", stdin) != nullptr, true);
  outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  const std::string json = read_file(scratch / "out/prepare.json");
  EXPECT_NE(json.find("\"users\": \"4\",\n    \"tags\": \"3\",\n    \"resources\": \"2\",\n"
                      "    \"values\": \"1\"\n"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"time\": null"), std::string::npos) << json;
  // The empty standard input adds nothing to the count but is still listed among the inputs, as
  // "-".
  EXPECT_NE(json.find("\"records\": 1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"-\""), std::string::npos) << json;
}

// A run that keeps no record writes nothing: an empty base is no result.
TEST(PrepareTest, NoValidRecordIsAnError) {
  TempDir scratch;
  // Two short records and a blank line: the blank one is not a record, hence 2 read and not 3.
  write_file(scratch / "bad.tsv", "a\tb\nc\n\n");
  write_file(scratch / "empty.tsv", "");
  const std::pair<std::string, std::string> cases[] = {
      {"bad.tsv", "no valid record (2 read, 2 skipped)"},
      {"empty.tsv", "no valid record (0 read, 0 skipped)"},
  };
  for (const auto& [input, message] : cases) {
    PrepareOptions options = reading(scratch, {scratch / input});
    // With skip_bad the short records do not stop the run themselves, so it reaches the check that
    // at least one record was kept.
    options.skip_bad = true;
    const Outcome outcome = run_with(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.messages, "quadmine-prepare: " + message + ": nothing to write into " +
                                    (scratch / "out") + "\n");
    EXPECT_FALSE(fs::exists(scratch / "out"));
  }
}

// A forgotten --header: the header becomes a record of labels that no other
// record has. That is warned of, and only that.
TEST(PrepareTest, WarnsOfAHeaderTakenForARecord) {
  TempDir scratch;
  const std::string records = "u1\tt1\tr1\td1\nu1\tt2\tr1\td1\nu2\tt1\tr2\td1\n";
  write_file(scratch / "headed.tsv", "user\ttag\tres\tdate\n" + records);
  write_file(scratch / "plain.tsv", records);
  // In distinct.tsv no label occurs twice in its column, so the first line is no more unusual than
  // the others. Labels unseen elsewhere are not enough for a warning; the remaining records must
  // repeat some of theirs.
  write_file(scratch / "distinct.tsv", "a\tb\tc\td\ne\tf\tg\th\ni\tj\tk\tl\n");
  struct Case {
    std::string input;
    bool header;
    bool warned;
  };
  const Case cases[] = {
      {"headed.tsv", false, true},
      {"headed.tsv", true, false},
      {"plain.tsv", false, false},
      {"distinct.tsv", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + (c.header ? " with --header" : ""));
    PrepareOptions options = reading(scratch, {scratch / c.input});
    options.header = c.header;
    const Outcome outcome = run_with(options);
    ASSERT_EQ(outcome.status, 0) << outcome.messages;
    const std::string warning = "quadmine-prepare: warning: " + (scratch / c.input) +
                                ":1 looks like a header ('user', 'tag', 'res', 'date' appear in "
                                "no other record); if it names the columns, give --header\n";
    EXPECT_EQ(outcome.messages.find(warning) != std::string::npos, c.warned) << outcome.messages;
    // The first check looks for the exact text; this one looks for the bare word, so that an
    // unwarned case also fails on a warning worded differently.
    EXPECT_EQ(outcome.messages.find("warning") != std::string::npos, c.warned) << outcome.messages;
  }
  // With --time the header's date does not parse: the message says why.
  PrepareOptions options = reading(scratch, {scratch / "headed.tsv"});
  options.time = TimeGrain::kYear;
  const Outcome outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.messages.find(":1: timestamp 'date' does not parse (if this line names the "
                                  "columns, give --header); accepted: "),
            std::string::npos)
      << outcome.messages;
}

// Checks that bad records are counted among those read and that the list of their places is cut
// short.
TEST(PrepareTest, SkipBadCountsAndShowsTheFirstLines) {
  TempDir scratch;
  std::string input = "u\tt\tr\tv\n";
  for (int i = 0; i < 7; ++i) input += "short\n";
  input += "u\tt\tr\tw\n";
  write_file(scratch / "in.tsv", input);
  PrepareOptions options = reading(scratch, {scratch / "in.tsv"});
  options.skip_bad = true;
  const Outcome outcome = run_with(options);
  ASSERT_EQ(outcome.status, 0) << outcome.messages;
  const std::string file = scratch / "in.tsv";
  EXPECT_EQ(outcome.messages,
            "quadmine-prepare: 9 records read, 7 skipped, 2 distinct quadruples\n"
            "quadmine-prepare: 1 users, 1 tags, 1 resources, 2 values\n"
            "quadmine-prepare: skipped records start at " +
                file + ":2 " + file + ":3 " + file + ":4 " + file + ":5 " + file + ":6 ...\n");
  EXPECT_EQ(read_file(scratch / "out/base.txt"), "1 1 1 1\n1 1 1 2\n");
}

// Changes one set of options step by step, each time leaving a single thing wrong, so that every
// refusal has one cause.
TEST(PrepareTest, UnusableInputsAndOptionsAreRefused) {
  TempDir scratch;
  write_file(scratch / "in.tsv", "u\tt\tr\tv\n");
  PrepareOptions options;
  options.output_directory = scratch / "out";
  options.inputs = {scratch / "in.tsv", scratch / "missing.tsv"};
  Outcome outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.messages.find("cannot read " + (scratch / "missing.tsv")), std::string::npos);
  // A directory given as an input is refused with the same message as a missing file.
  options.inputs = {scratch.path()};
  outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.messages.find("cannot read " + scratch.path()), std::string::npos);
  options.inputs = {scratch / "in.tsv"};
  options.columns = {"1", "name", "3", "4"};
  outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.messages.find("names need --header"), std::string::npos);
  // Columns are numbered from 1, so 0 names none.
  options.columns = {"1", "0", "3", "4"};
  EXPECT_EQ(run_with(options).status, 1);
  options.columns = {"1", "2", "3", "4"};
  // The output path is now an existing regular file, while inputs and columns are valid again, so
  // only the path can be the reason for the refusal.
  options.output_directory = scratch / "in.tsv";
  outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.messages.find("not a directory"), std::string::npos);
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// The identity of the set recorded in prepare.json, and the one that each
// dictionary's first line carries, in kOutputFiles' order.
std::vector<std::string> identities_in(const std::string& directory) {
  const std::string description = read_file(directory + "/prepare.json");
  const size_t at = description.find("\"set\": \"");
  // The offset 8 is the length of the searched text up to and including the opening quote, and 32
  // is the length of an identity. A missing mark gives an empty string, so the callers'
  // comparisons fail instead of substr throwing.
  std::vector<std::string> found = {at == std::string::npos ? "" : description.substr(at + 8, 32)};
  for (const char* name : {"users.dict", "tags.dict", "resources.dict", "values.dict"}) {
    // The first 64 bytes are enough to hold the identity line: in resources.dict the mark comes
    // after "- 0 0 0 ", so it ends at 8 + 13 + 32 = 53.
    const std::string first = read_file(directory + "/" + name).substr(0, 64);
    const size_t mark = first.find("quadmine-set:");
    found.push_back(mark == std::string::npos ? "" : first.substr(mark + 13, 32));
  }
  return found;
}

// Every file of a set carries the set's identity, the same in all; it
// follows the content (the same records give the same identity; one label
// changed gives another, even where the base stays the same).
TEST(PrepareTest, EveryDictionaryCarriesTheSetsIdentity) {
  TempDir scratch;
  const auto identities = [&](const std::string& records, const std::string& directory) {
    // The input path is the same for every call, so runs differ only in their records and their
    // output directory.
    write_file(scratch / "in.tsv", records);
    PrepareOptions options = reading(scratch, {scratch / "in.tsv"});
    options.output_directory = scratch / directory;
    EXPECT_EQ(run_with(options).status, 0);
    return identities_in(scratch / directory);
  };
  const std::vector<std::string> first = identities("ann\tt\tr\tv\nbob\tt\tr\tv\n", "a");
  // The length is checked first: if no file carried an identity, five empty strings would be equal
  // and the next check would pass.
  ASSERT_EQ(first[0].size(), 32u);
  EXPECT_EQ(first, std::vector<std::string>(5, first[0]));
  EXPECT_EQ(identities("bob\tt\tr\tv\nann\tt\tr\tv\n", "b"), first);
  // bea takes code 2 just as bob did, after ann, so the base is unchanged and only users.dict
  // differs. An identity computed from the base alone would not tell these two sets apart.
  const std::vector<std::string> relabelled = identities("ann\tt\tr\tv\nbea\tt\tr\tv\n", "c");
  EXPECT_EQ(read_file(scratch / "c/base.txt"), read_file(scratch / "a/base.txt"));
  EXPECT_EQ(relabelled, std::vector<std::string>(5, relabelled[0]));
  EXPECT_NE(relabelled[0], first[0]);
}

}  // namespace

// In memory, the records are coded as the files say, and nothing is
// written.
TEST(PrepareTest, PreparedRecordsInMemoryAreTheFiles) {
  TempDir scratch;
  PrepareOptions options =
      yearly(scratch, "bob\tb\tr/2\t2024-01-01\nZoë\ta\tr/1\t2023-12-31\nbob\ta\tr/1\t2023-12-31\n");
  const PreparedRecords prepared = prepare_records(options);
  // Has to come before run_with, which creates the directory from the same options.
  EXPECT_FALSE(fs::exists(scratch / "out"));
  ASSERT_EQ(run_with(options).status, 0);
  std::string base;
  // The quadruples are joined in the order given, without sorting, so equality with base.txt
  // checks their order as well as their codes.
  for (const CodedQuadruple& q : prepared.quadruples) {
    base += std::to_string(q[0]) + " " + std::to_string(q[1]) + " " + std::to_string(q[2]) + " " +
            std::to_string(q[3]) + "\n";
  }
  EXPECT_EQ(base, read_file(scratch / "out/base.txt"));
  using Labels = std::vector<std::string>;
  // Labels are held unescaped and from index 0, so the label of code n is at n - 1: bob, code 2,
  // is at index 1.
  EXPECT_EQ(prepared.labels[0], (Labels{"Zoë", "bob"}));
  EXPECT_EQ(prepared.labels[1], (Labels{"a", "b"}));
  EXPECT_EQ(prepared.labels[2], (Labels{"r/1", "r/2"}));
  EXPECT_EQ(prepared.labels[3], (Labels{"2023", "2024"}));
  EXPECT_EQ(prepared.records_read, 3u);

  // The records have four fields, so column 9 is missing in the first one. The exception reaches
  // the caller here, as run_with is not involved.
  options.columns = {"1", "2", "3", "9"};
  EXPECT_THROW(prepare_records(options), UserError);
}

namespace {

UserError stop_failure(const std::string& what) { return UserError(what); }

// Stop labels drop the records holding one, in any column (values compared
// as their buckets under --time), leave no trace of them (no label, no
// period of the span), and are counted; every other record keeps its rows
// in counts.txt.
TEST(PrepareTest, StopLabelsDropTheirRecordsAndCountsKeepTheRest) {
  // Six records make four distinct quadruples once dates become years: ann's two fix records of
  // 2020 and bob's two cache records of 2023 merge, and each such row counts 2.
  const std::string records =
      "ann\tfix\tr\t2020-05-01\nann\tfix\tr\t2020-06-01\nbob\tdocs\tr\t2021-01-01\n"
      "bob\tcache\tr\t2023-01-01\nbob\tcache\tr\t2023-02-01\nann\tcache\tq\t2019-01-01\n";
  const struct {
    const char* name;
    std::vector<const char*> stop;  // DIM=LABEL
    const char* counts;             // counts.txt without its identity line
    const char* message;  // the count on standard error; "" for none
  } cases[] = {
      {"none", {},
       "1 1 1 1 1\n1 3 2 2 2\n2 2 2 3 1\n2 1 2 5 2\n", ""},
      {"a tag and a user",
       {"tags=fix", "users=nobody", "users=bob"},
       "1 1 1 1 1\n",
       "quadmine-prepare: 5 records dropped for a stop label (users: 3, tags: 2)\n"},
      {"a year, as its bucket", {"values=2023", "resources=q"},
       "1 2 1 1 2\n2 1 1 2 1\n",
       "quadmine-prepare: 3 records dropped for a stop label (resources: 1, values: 2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    PrepareOptions options = yearly(scratch, records);
    for (const char* stop : c.stop) options.stop_labels.add_label("--stop-label", stop, stop_failure);
    const Outcome outcome = run_with(options);
    ASSERT_EQ(outcome.status, 0) << outcome.messages;
    const std::string counts = read_file(scratch / "out/counts.txt");
    EXPECT_EQ(counts.substr(counts.find('\n') + 1), c.counts);
    std::string base;
    // Removes the last field, the row count, from each line after the identity line. What remains
    // must be base.txt exactly, so the two files list the same quadruples in the same order.
    for (size_t at = counts.find('\n') + 1; at < counts.size();) {
      const size_t end = counts.find('\n', at);
      const std::string line = counts.substr(at, end - at);
      base += line.substr(0, line.rfind(' ')) + "\n";
      at = end + 1;
    }
    EXPECT_EQ(read_file(scratch / "out/base.txt"), base);
    if (*c.message != '\0') {
      EXPECT_NE(outcome.messages.find(c.message), std::string::npos) << outcome.messages;
    } else {
      EXPECT_EQ(outcome.messages.find("stop label"), std::string::npos) << outcome.messages;
    }
    for (const char* stop : c.stop) {
      const std::string label = std::string(stop).substr(std::string(stop).find('=') + 1);
      for (const char* name : {"users.dict", "tags.dict", "resources.dict", "values.dict"}) {
        EXPECT_EQ(read_file(scratch / (std::string("out/") + name)).find("\n" + label + " "), std::string::npos) << name;
      }
    }
    // In memory, the same rows.
    const PreparedRecords prepared = prepare_records(options);
    std::string rows;
    for (const uint64_t n : prepared.rows) rows += std::to_string(n) + " ";
    std::string expected_rows;
    for (size_t at = 0; at < std::string(c.counts).size();) {
      const std::string all(c.counts);
      const size_t end = all.find('\n', at);
      // Takes the digits between the last space and the newline: for "1 1 1 1 1" the newline is at
      // 9 and the space at 7, which leaves one character at 8.
      expected_rows += all.substr(all.rfind(' ', end) + 1, end - all.rfind(' ', end) - 1) + " ";
      at = end + 1;
    }
    EXPECT_EQ(rows, expected_rows);
  }
}

// A record dropped for a stop label does not count toward the period span:
// its stray date would otherwise pass the limit.
TEST(PrepareTest, ARecordDroppedForAStopLabelDoesNotWidenThePeriods) {
  TempDir scratch;
  write_file(scratch / "a.tsv", "ann\tt\tr\t2020-01-01\nbot\tt\tr\t0001-01-01\nbob\tt\tr\t2020-01-10\n");
  PrepareOptions options = reading(scratch, {scratch / "a.tsv"});
  options.time = TimeGrain::kDay;
  options.max_periods = 10;
  // Without the stop label the span starts at 0001-01-01 and is far above 10 days. Once bot's
  // record is dropped it is exactly the 10 days from 2020-01-01 to 2020-01-10, so the second run
  // passes only if the dropping comes before the span is measured.
  EXPECT_EQ(run_with(options).status, 1);
  options.stop_labels.add_label("--stop-label", "users=bot", stop_failure);
  const Outcome outcome = run_with(options);
  EXPECT_EQ(outcome.status, 0) << outcome.messages;
  EXPECT_EQ(read_file(scratch / "out/values.dict").find("0001-01-01"), std::string::npos);
}

// Every record dropped is "no valid record"; the counts carry the identity
// of the other files, and change it when only the rows differ.
TEST(PrepareTest, CountsCarryTheIdentityAndAllDroppedIsAnError) {
  TempDir scratch;
  PrepareOptions options = yearly(scratch, "ann\tfix\tr\t2020\n");
  options.stop_labels.add_label("--stop-label", "tags=fix", stop_failure);
  const Outcome outcome = run_with(options);
  EXPECT_EQ(outcome.status, 1);
  // A dropped record is counted apart from the skipped ones: it was well formed, so it appears as
  // read and dropped but not as skipped.
  EXPECT_NE(outcome.messages.find("no valid record (1 read, 0 skipped, 1 dropped for a stop label)"),
            std::string::npos)
      << outcome.messages;
  EXPECT_FALSE(fs::exists(scratch / "out"));
  const auto identity = [&](const std::string& records, const std::string& directory) {
    write_file(scratch / "in.tsv", records);
    PrepareOptions plain = reading(scratch, {scratch / "in.tsv"});
    plain.output_directory = scratch / directory;
    EXPECT_EQ(run_with(plain).status, 0);
    const std::string counts = read_file(scratch / (directory + "/counts.txt"));
    // The first line of counts.txt is the mark and the identity alone, without the code columns of
    // the dictionaries, and must match the one in prepare.json.
    EXPECT_EQ(counts.substr(0, counts.find('\n')), "quadmine-set:" + identities_in(scratch / directory)[0]);
    return counts.substr(0, counts.find('\n'));
  };
  const std::string once = identity("a\tt\tr\tv\n", "once");
  // The repeated record leaves one quadruple, so base and labels are equal and only its count goes
  // from 1 to 2; the identity must follow that count too.
  EXPECT_NE(identity("a\tt\tr\tv\na\tt\tr\tv\n", "twice"), once);
  EXPECT_EQ(read_file(scratch / "once/base.txt"), read_file(scratch / "twice/base.txt"));
}

}  // namespace
