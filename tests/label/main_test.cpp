// Runs the built quadmine-label as a user runs it: through pipes, on large
// results, with bad command lines and odd inputs.

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

std::string quoted(const std::string& s) { return shell_quoted(s); }

// Runs the shell command `command`, in which $LABEL names the program, in
// `directory`.
ProgramRun run_shell(const TempDir& directory, const std::string& command) {
  return run_command(directory.path(), "LABEL=" + quoted(QUADMINE_LABEL_BINARY) + " && " + command);
}

// quadmine-label with `args` in `directory`, standard input from /dev/null.
ProgramRun run_label(const TempDir& directory, const std::string& args) {
  return run_shell(directory, "\"$LABEL\" " + args + " < /dev/null");
}

// The program running with pipes on its standard input and output, and its
// standard error in `error_file`.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::string& error_file) {
    ProgramLaunch launch(QUADMINE_LABEL_BINARY, args);
    launch.in = Stream::pipe();
    launch.out = Stream::pipe();
    launch.err = Stream::file(error_file);
    program_ = start_program(launch);
  }

  // Writes `text` to the program's standard input; false when it is closed.
  bool write_input(const std::string& text) {
    // A program that has ended makes the write fail rather than kill the test.
    struct sigaction quiet = {};
    quiet.sa_handler = SIG_IGN;
    struct sigaction previous;
    sigaction(SIGPIPE, &quiet, &previous);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(program_.input(), text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return done == text.size();
  }
  void close_input() { program_.close_input(); }

  // Reads the program's output until it holds `wanted` or kPatience has
  // passed; returns what it read (all of it).
  std::string read_until(const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (output_.find(wanted) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      if (!read_some(100)) break;
    }
    return output_;
  }

  // Reads the output to its end and returns the exit status, or -1 when the
  // program has not ended within kPatience.
  int finish() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!read_some(100)) break;
    }
    return program_
        .wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))
        .status;
  }

  const std::string& output() const { return output_; }

 private:
  // Waits up to `ms` for output; false at its end.
  bool read_some(int ms) {
    struct pollfd ready = {program_.output(), POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = read(program_.output(), buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  StartedProgram program_;
  std::string output_;
};

std::string record(int first, int count) {
  std::string text = "\nU = {";
  for (int i = 0; i < count; ++i) text += std::to_string(first + i) + ", ";
  return text + "},  T = {2, },  R = {3, },  D = {4, }";
}

// The first concept reaches standard output while the writer of the result
// has not written the second; the old program read everything first.
TEST(LabelProgramTest, ConceptsFlowThroughAPipe) {
  TempDir scratch;
  Child child({"-"}, scratch / "stderr.txt");
  ASSERT_TRUE(child.write_input(record(1, 2)));
  const std::string first = "Concept 1: 2 users x 1 tags x 1 resources x 1 values, area 2\n"
                            "  users:     1 | 2\n"
                            "  tags:      2\n"
                            "  resources: 3\n"
                            "  values:    4\n";
  // The line end announcing the next record ends the first.
  ASSERT_TRUE(child.write_input("\n"));
  EXPECT_EQ(child.read_until(first), first);
  ASSERT_TRUE(child.write_input(record(7, 1).substr(1)));
  child.close_input();
  EXPECT_EQ(child.finish(), 0) << read_file(scratch / "stderr.txt");
  EXPECT_EQ(child.output(), first + "\nConcept 2: 1 users x 1 tags x 1 resources x 1 values, "
                                    "area 1\n  users:     7\n  tags:      2\n  resources: 3\n"
                                    "  values:    4\n");
}

// --top in file order stops reading: the program ends while its writer
// still holds the pipe open.
TEST(LabelProgramTest, TopEndsWithoutWaitingForTheRest) {
  TempDir scratch;
  Child child({"--top", "1", "--format", "jsonl", "-"}, scratch / "stderr.txt");
  ASSERT_TRUE(child.write_input(record(1, 3) + "\n"));
  EXPECT_EQ(child.finish(), 0) << read_file(scratch / "stderr.txt");
  EXPECT_EQ(child.output(),
            "{\"id\":1,\"users\":[\"1\",\"2\",\"3\"],\"tags\":[\"2\"],\"resources\":[\"3\"],"
            "\"values\":[\"4\"],\"sizes\":{\"users\":3,\"tags\":1,\"resources\":1,\"values\":1},"
            "\"area\":3,\"absent\":0}\n");
}

// The absent tuples of a result mined with noise tolerance reach every
// format, also when a sorted listing must keep the records it read from a
// pipe.
TEST(LabelProgramTest, AbsentTuplesAreShownInEveryFormat) {
  TempDir scratch;
  write_file(scratch / "result.txt", record(1, 1) + record(5, 3) + ",  N = 2");
  const struct {
    std::string command;
    std::string out;
  } cases[] = {
      {"\"$LABEL\" result.txt < /dev/null",
       "Concept 1: 1 users x 1 tags x 1 resources x 1 values, area 1\n"
       "  users:     1\n  tags:      2\n  resources: 3\n  values:    4\n"
       "\nConcept 2: 3 users x 1 tags x 1 resources x 1 values, area 3, 2 absent\n"
       "  users:     5 | 6 | 7\n  tags:      2\n  resources: 3\n  values:    4\n"},
      {"cat result.txt | \"$LABEL\" --sort area --format tsv -",
       "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\tabsent\n"
       "2\t5|6|7\t2\t3\t4\t3\t1\t1\t1\t3\t2\n"
       "1\t1\t2\t3\t4\t1\t1\t1\t1\t1\t0\n"},
      {"\"$LABEL\" --format jsonl --top 2 --sort users result.txt < /dev/null",
       "{\"id\":2,\"users\":[\"5\",\"6\",\"7\"],\"tags\":[\"2\"],\"resources\":[\"3\"],"
       "\"values\":[\"4\"],\"sizes\":{\"users\":3,\"tags\":1,\"resources\":1,\"values\":1},"
       "\"area\":3,\"absent\":2}\n"
       "{\"id\":1,\"users\":[\"1\"],\"tags\":[\"2\"],\"resources\":[\"3\"],"
       "\"values\":[\"4\"],\"sizes\":{\"users\":1,\"tags\":1,\"resources\":1,\"values\":1},"
       "\"area\":1,\"absent\":0}\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = run_shell(scratch, c.command);
    EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.command;
  }
}

// A result that a limit stopped: its records are listed, in file order and
// sorted, from a file and a pipe, and a warning says it is partial.
TEST(LabelProgramTest, APartialResultIsListedWithAWarning) {
  TempDir scratch;
  write_file(scratch / "result.txt", record(1, 1) + record(5, 3) + "\n# partial result: stopped by --max-concepts 2");
  for (const std::string command : {"\"$LABEL\" --format tsv result.txt < /dev/null",
                                    "cat result.txt | \"$LABEL\" --sort area --format tsv -"}) {
    const ProgramRun run = run_shell(scratch, command);
    EXPECT_EQ(run.status, 0) << command << ": " << run.err;
    EXPECT_NE(run.out.find("\t5|6|7\t"), std::string::npos) << command << ": " << run.out;
    EXPECT_NE(run.out.find("\t1\t2\t3\t4\t"), std::string::npos) << command << ": " << run.out;
    EXPECT_NE(run.err.find("is a partial result: its run stopped at a limit"), std::string::npos)
        << command << ": " << run.err;
  }
  write_file(scratch / "late.txt", record(1, 1) + "\n# partial result: stopped" + record(5, 3));
  const ProgramRun late = run_shell(scratch, "\"$LABEL\" late.txt < /dev/null");
  EXPECT_EQ(late.status, 1);
  EXPECT_NE(late.err.find("line 3: the partial mark is not the last line"), std::string::npos) << late.err;
}

// A malformed record late in a large result: exit 1 with the line, and
// standard output holds every concept before it, whole, and nothing else.
TEST(LabelProgramTest, LateFaultStopsAfterTheLastWholeConcept) {
  TempDir scratch;
  std::string result;
  const int records = 5000;
  for (int i = 1; i < records; ++i) result += record(i, 3);
  result += "\nU = {1, },  T = {2, },  R = {3, },  D = {x, }";
  write_file(scratch / "result.txt", result);
  const ProgramRun run = run_label(scratch, "--format jsonl result.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-label: result.txt: malformed result file: line " +
                         std::to_string(records + 1) +
                         ": expected an integer id or '}' at column 42\n");
  std::istringstream lines(run.out);
  std::string line;
  int64_t expected_id = 0;
  while (std::getline(lines, line)) {
    const auto object = nlohmann::json::parse(line);
    EXPECT_EQ(object["id"], ++expected_id);
  }
  EXPECT_EQ(expected_id, records - 1);
  EXPECT_EQ(run.out.back(), '\n');
}

// A sorted listing finds its records again by offset: standard input may be
// a file that an earlier command has partly read.
TEST(LabelProgramTest, SortedStandardInputStartingMidFile) {
  TempDir scratch;
  std::string content = record(1, 1) + record(2, 2) + record(4, 3);
  content.insert(content.begin(), 'X');
  write_file(scratch / "result.txt", content);
  const ProgramRun run = run_shell(
      scratch, "{ dd bs=1 count=1 status=none > /dev/null; \"$LABEL\" --sort area --format tsv -; } "
               "< result.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "id\tusers\ttags\tresources\tvalues\tn_users\tn_tags\tn_resources\tn_values\tarea\tabsent\n"
            "3\t4|5|6\t2\t3\t4\t3\t1\t1\t1\t3\t0\n"
            "2\t2|3\t2\t3\t4\t2\t1\t1\t1\t2\t0\n"
            "1\t1\t2\t3\t4\t1\t1\t1\t1\t1\t0\n");
}

// The peak memory of quadmine-label with `args` (words without quoting),
// run in `scratch`, in kilobytes.
long peak_kilobytes(const TempDir& scratch, const std::string& args) {
  ProgramLaunch launch(QUADMINE_LABEL_BINARY);
  std::istringstream words(args);
  for (std::string word; words >> word;) launch.argv.push_back(word);
  launch.directory = scratch.path();
  launch.in = Stream::null();
  launch.out = Stream::null();
  launch.err = Stream::file(scratch / "stderr.txt");
  struct rusage usage {};
  const Ending end = start_program(launch).wait(&usage);
  EXPECT_EQ(end.status, 0) << end << "\n" << read_file(scratch / "stderr.txt");
  return usage.ru_maxrss;
}

// Memory holds the dictionaries and one record, or, sorted, a few words per
// record: a result of 24 MB adds far less than its size to the peak, where
// the old program held it several times over. A listing written to a file
// (-o) flows there too, rather than being kept until it is whole.
TEST(LabelProgramTest, MemoryDoesNotFollowTheResultsSize) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory buries the program's";
  TempDir scratch;
  {
    // Written record by record: a started program's peak begins at the
    // test's own (at exec, the kernel keeps the peak of the memory that the
    // child leaves), which must stay below what a result held whole adds.
    std::ofstream large(scratch / "large.txt", std::ios::binary);
    for (std::size_t i = 1, size = 0; size < (24u << 20); i += 7) {
      const std::string text = record(1000000 + static_cast<int>(i), 1000);
      large << text;
      size += text.size();
    }
  }
  write_file(scratch / "small.txt", record(1, 1000));
  struct rusage own {};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &own), 0);
  ASSERT_LT(own.ru_maxrss, 16 << 10) << "the test's own peak would hide a result held whole";
  for (const char* options : {"", "--format tsv --sort area", "-o listing.txt"}) {
    const long small = peak_kilobytes(scratch, std::string(options) + " small.txt");
    const long large = peak_kilobytes(scratch, std::string(options) + " large.txt");
    EXPECT_LT(large - small, 8 << 10) << options << ": " << small << " kB, then " << large << " kB";
  }
}

// A directory used to read as an empty result (exit 0, nothing printed) or
// an empty dictionary.
TEST(LabelProgramTest, DirectoriesAreRefusedWithTheCause) {
  TempDir scratch;
  std::filesystem::create_directory(scratch / "dir");
  std::filesystem::create_directory(scratch / "dicts");
  std::filesystem::create_directory(scratch / "dicts/users.dict");
  write_file(scratch / "result.txt", record(1, 1));
  const std::string cause = std::strerror(EISDIR);
  const std::pair<std::string, std::string> cases[] = {
      {"\"$LABEL\" dir", "cannot read result file dir: " + cause},
      {"\"$LABEL\" - < dir", "cannot read standard input: " + cause},
      {"\"$LABEL\" --users dir result.txt", "cannot read dictionary dir: " + cause},
      {"\"$LABEL\" --dicts dicts result.txt", "cannot read dictionary dicts/users.dict: " + cause},
  };
  for (const auto& [command, expected] : cases) {
    const ProgramRun run = run_shell(scratch, command);
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_EQ(run.out, "") << command;
    EXPECT_EQ(run.err, "quadmine-label: " + expected + "\n") << command;
  }
}

// Command-line errors are one line with the program's name and a plain
// reason; they used to be two lines, and --top took 0 for "out of range"
// of a 309-digit bound and any count that overflowed.
TEST(LabelProgramTest, BadCommandLinesAreOnePlainLine) {
  TempDir scratch;
  const std::pair<std::string, std::string> cases[] = {
      {"--top 0", "--top wants a whole number from 1 up, not '0'"},
      {"--top -1", "--top wants a whole number from 1 up, not '-1'"},
      {"--top=-1", "--top wants a whole number from 1 up, not '-1'"},
      {"--top abc", "--top wants a whole number from 1 up, not 'abc'"},
      {"--top 2x", "--top wants a whole number from 1 up, not '2x'"},
      {"--top ' 2'", "--top wants a whole number from 1 up, not ' 2'"},
      {"--top 99999999999999999999999",
       "--top 99999999999999999999999: too large (at most " + std::to_string(SIZE_MAX) + ")"},
      {"--format xml", "--format wants text, tsv, jsonl or html, not 'xml'"},
      {"--mode open", "--mode wants closed or default, not 'open'"},
      {"--thresholds '2 2 0 2'",
       "--thresholds takes four minimum sizes, each at least 1, such as \"2 2 2 2\"; not "
       "\"2 2 0 2\""},
      {"--sort size", "--sort wants file, area, users, tags, resources, values or rows, not 'size'"},
      // What the option parser finds wrong keeps its reason, on one line.
      {"--frobnicate", "The following argument was not expected: --frobnicate (see --help)"},
      {"a.txt b.txt", "The following argument was not expected: b.txt (see --help)"},
      {"--top", "--top needs a value (see --help)"},
      {"--format", "--format needs a value (see --help)"},
  };
  for (const auto& [args, expected] : cases) {
    const ProgramRun run = run_label(scratch, args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_EQ(run.err, "quadmine-label: " + expected + "\n") << args;
  }
}

TEST(LabelProgramTest, VersionAndPlainHelp) {
  TempDir scratch;
  ProgramRun run = run_label(scratch, "--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("quadmine-label ") + QUADMINE_VERSION + "\n");
  run = run_label(scratch, "--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("->"), std::string::npos) << run.out;  // CLI11's mapping
  for (const char* shown : {"--format text|tsv|jsonl|html",
                            "--sort file|area|users|tags|resources|values", "--top N",
                            "read the whole result before printing", "--version",
                            "-o,--output FILE", "--mode closed|default"}) {
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << " in\n" << run.out;
  }
}

// With SIGPIPE ignored, a closed reader is a failed write with its cause.
TEST(LabelProgramTest, ClosedReaderIsAFailedWrite) {
  TempDir scratch;
  std::string result;
  for (int i = 1; i < 20000; ++i) result += record(i, 3);
  write_file(scratch / "result.txt", result);
  const ProgramRun run = run_shell(
      scratch, "trap '' PIPE; \"$LABEL\" result.txt 2> label.txt | head -c 10 > /dev/null; "
               "exit \"${PIPESTATUS[0]}\"");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(scratch / "label.txt"),
            std::string("quadmine-label: cannot write the listing: ") + std::strerror(EPIPE) + "\n");
}

// The column names that quadmine-prepare records head the listing; a code
// past a dictionary's end refuses the result.
TEST(LabelProgramTest, DescriptionAndMismatchedDictionaries) {
  TempDir scratch;
  std::filesystem::create_directory(scratch / "dicts");
  write_file(scratch / "dicts/users.dict", "ann 0 1 0 -\nbob 0 2 0 -\n");
  write_file(scratch / "dicts/tags.dict", "fix 0 1 0 -\nfix%20it 0 2 0 -\n");
  write_file(scratch / "dicts/resources.dict", "- 0 0 1 a.c\n- 0 0 2 b.c\n- 0 0 3 c.c\n");
  write_file(scratch / "dicts/values.dict", "2023 0 1 0 -\n2024 0 2 0 -\n2025 0 3 0 -\n"
                                            "2026 0 4 0 -\n");
  write_file(scratch / "dicts/prepare.json",
             R"({"format": 1, "columns": {"users": "author", "tags": "keyword", "resources": "path",)"
             R"( "values": "4"}, "time": null, "inputs": ["-"], "records": 9,)"
             R"( "program": "quadmine-prepare 1.1.0"})");
  write_file(scratch / "result.txt", "\nU = {1, 2, },  T = {2, },  R = {3, },  D = {4, }");
  ProgramRun run = run_label(scratch, "--dicts dicts result.txt");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Concept 1: 2 users x 1 tags x 1 resources x 1 values, area 2\n"
            "  author:   ann | bob\n"
            "  keyword:  fix it\n"
            "  path:     c.c\n"
            "  column 4: 2026\n");

  write_file(scratch / "result.txt", "\nU = {1, 2, },  T = {2, },  R = {3, },  D = {4, }"
                                     "\nU = {1, 2, },  T = {5, },  R = {3, },  D = {4, }");
  run = run_label(scratch, "--dicts dicts --sort area result.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quadmine-label: code 5 (tags, concept 2) is not in dictionary dicts/tags.dict, whose "
            "codes run from 1 to 2: the result does not come from the base of these "
            "dictionaries\n");
}

// An output that is one of the files the run reads would replace the input
// with its own listing (exit 0): it is refused, under any name, and left as
// it was; so is a standard output appending to one.
TEST(LabelProgramTest, AnOutputThatIsAnInputIsRefused) {
  TempDir scratch;
  std::filesystem::create_directory(scratch / "lab");
  write_file(scratch / "lab/users.dict", "ann 0 1 0 -\n");
  write_file(scratch / "lab/tags.dict", "fix 0 1 0 -\n");
  write_file(scratch / "lab/resources.dict", "- 0 0 1 a.c\n");
  write_file(scratch / "lab/values.dict", "2023 0 1 0 -\n");
  write_file(scratch / "lab/base.txt", "1 1 1 1\n");
  write_file(scratch / "lab/prepare.json",
             R"({"format": 1, "columns": {"users": "a", "tags": "b", "resources": "c", "values": "d"}})");
  write_file(scratch / "lab/concepts.txt", "\nU = {1, },  T = {1, },  R = {1, },  D = {1, }");
  write_file(scratch / "u.dict", "bob 0 1 0 -\n");
  ASSERT_EQ(symlink("lab/concepts.txt", (scratch / "alias.txt").c_str()), 0);
  ASSERT_EQ(link((scratch / "lab/tags.dict").c_str(), (scratch / "hard.dict").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"--dicts lab -o lab/concepts.txt lab/concepts.txt", "lab/concepts.txt"},
      {"--dicts lab -o alias.txt lab/concepts.txt", "lab/concepts.txt"},
      {"--dicts lab -o lab/tags.dict lab/concepts.txt", "lab/tags.dict"},
      {"--dicts lab -o hard.dict lab/concepts.txt", "lab/tags.dict"},
      {"--dicts lab -o lab/base.txt lab/concepts.txt", "lab/base.txt"},
      {"--dicts lab -o lab/prepare.json lab/concepts.txt", "lab/prepare.json"},
      {"--users u.dict -o u.dict lab/concepts.txt", "u.dict"},
      {"-o lab/concepts.txt - < lab/concepts.txt", "standard input"},
  };
  const auto snapshot = [&] {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "lab")) {
      all += entry.path().filename().string() + "=" + read_file(entry.path().string()) + ";";
    }
    return all + read_file(scratch / "u.dict");
  };
  const std::string before = snapshot();
  for (const auto& [args, input] : cases) {
    const std::string output = args.substr(args.find("-o ") + 3, args.find(' ', args.find("-o ") + 3) - args.find("-o ") - 3);
    const ProgramRun run = run_shell(scratch, "\"$LABEL\" " + args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(run.err, "quadmine-label: cannot write " + output + ": it is " + input +
                           ", which this run reads; choose another output file\n")
        << args;
    EXPECT_EQ(snapshot(), before) << args;
    EXPECT_EQ(names_starting(scratch / "lab", ".").size() + names_starting(scratch.path(), ".").size(), 0u)
        << "no temporary is left";
  }
  const ProgramRun run = run_shell(scratch, "\"$LABEL\" --dicts lab lab/concepts.txt >> lab/concepts.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quadmine-label: standard output is lab/concepts.txt, which this run reads; "
                     "write the listing elsewhere\n");
  EXPECT_EQ(snapshot(), before);
}

// A listing on standard output past the file size limit used to kill the
// program by SIGXFSZ mid-record, without a word; it is a failed write.
TEST(LabelProgramTest, StandardOutputPastTheFileSizeLimitIsAFailedWrite) {
  TempDir scratch;
  std::string result;
  for (int i = 1; i < 2000; ++i) result += record(i, 3);
  write_file(scratch / "result.txt", result);
  const ProgramRun run = run_shell(scratch, "( ulimit -f 4; \"$LABEL\" result.txt > out.txt )");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, std::string("quadmine-label: cannot write the listing: ") + std::strerror(EFBIG) + "\n");
}

}  // namespace
