/*
 * Runs read_records over literal inputs and compares what its two handlers receive with expected
 * text. The split helper turns each callback into one string, so good and broken records land in a
 * single vector in the order they were reported. It feeds the reader from a temporary file's
 * descriptor, or from a ByteSource that hands out a few bytes at a time, and the table test
 * demands the same result from both. Later tests cover a handler that stops the reading, fields as
 * long as a block, the length limit and a failing descriptor; the last two must end in a
 * UserError.
 */
#include "prepare/record_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "common/error.h"

namespace {

// Records as "LINE:field|field|..." and broken records as "LINE!reason".
// With `cut` above 0 the bytes come in pieces of at most `cut` bytes, as
// from a pipe; otherwise from a file.
std::vector<std::string> split(const std::string& input, const RecordFormat& format,
                               bool keep_going = true, size_t cut = 0) {
  std::vector<std::string> seen;
  const RecordHandler on_record = [&](const RawRecord& record) {
    std::string text = std::to_string(record.line) + ":";
    for (size_t i = 0; i < record.fields.size(); ++i) {
      // The bar goes between fields only, so empty fields stay visible: two tabs alone make three
      // empty fields, shown as "1:||".
      if (i > 0) text += "|";
      text += record.fields[i];
    }
    seen.push_back(text);
    return true;
  };
  const BrokenRecordHandler on_broken = [&](int64_t line, const std::string& reason) {
    seen.push_back(std::to_string(line) + "!" + reason);
    // Returning false ends the reading after this record; returning true resumes at the line after
    // it.
    return keep_going;
  };
  if (cut > 0) {
    size_t at = 0;
    // `at` is captured by reference and carries the position from call to call. With 7 bytes left,
    // a cut of 3 and a larger buffer, the calls return 3, 3, 1 and then 0, which marks the end of
    // the input.
    const ByteSource source = [&](char* buffer, size_t size) {
      const size_t n = std::min({size, cut, input.size() - at});
      std::memcpy(buffer, input.data() + at, n);
      at += n;
      return static_cast<ssize_t>(n);
    };
    read_records(source, "in", format, on_record, on_broken);
    return seen;
  }
  std::FILE* file = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), file);
  // The reader works on the bare descriptor and sees nothing of stdio's buffer, so the bytes must
  // be in the file before it starts.
  std::fflush(file);
  // Writing left the descriptor's offset at the end of the file; without going back to 0 the
  // reader would find no input.
  lseek(fileno(file), 0, SEEK_SET);
  read_records(fileno(file), "in", format, on_record, on_broken);
  std::fclose(file);
  return seen;
}

// One input with the exact strings split must return for it, good and broken records mixed in
// input order.
struct SplitCase {
  const char* name;
  std::string input;
  bool csv;
  char separator;
  std::vector<std::string> expected;
};

const RecordFormat kTsv{false, '\t'};

TEST(RecordReaderTest, SplitsATableOfInputs) {
  const SplitCase cases[] = {
      {"tsv keeps quotes, blanks and commas", "a \"b\"\t c,d \t\n\nx\ty\r\nlast", false, '\t',
       {"1:a \"b\"| c,d |", "3:x|y", "4:last"}},
      {"tsv empty fields", "\t\t\n", false, '\t', {"1:||"}},
      {"other separator", "a;b;c\n", false, ';', {"1:a|b|c"}},
      {"csv quoting", "\"a,b\",\"say \"\"hi\"\"\",c\n", true, ',', {"1:a,b|say \"hi\"|c"}},
      {"csv line ends inside quotes", "h1,h2\n\"multi\nline\r\nfield\",x\ny,z\n", true, ',',
       {"1:h1|h2", "2:multi\nline\r\nfield|x", "5:y|z"}},
      {"csv CRLF, empty lines, last line without end", "a,b\r\n\r\n\nc,\"d\"\r\ne,f", true, ',',
       {"1:a|b", "4:c|d", "5:e|f"}},
      {"csv keeps blanks and tabs", " a ,\"\tb\t\",c \n", true, ',', {"1: a |\tb\t|c "}},
      {"csv with tab separator", "a\t\"b\tc\"\n", true, '\t', {"1:a|b\tc"}},
      {"csv empty quoted field", "\"\",b\n", true, ',', {"1:|b"}},
      {"csv quote inside a bare field", "a,b\"c,d\ne,f\n", true, ',',
       {"1!misplaced quote", "2:e|f"}},
      {"csv text after a closing quote", "x\n\"a\"b,c\nd,e\n", true, ',',
       {"1:x", "2!misplaced quote", "3:d|e"}},
      {"csv quote never closed", "a,b\n\"open,\nc,d\n", true, ',',
       {"1:a|b", "2!quoted field not closed at the end of the file"}},
      {"utf-8 passes through", "Zoë\t東京\n", false, '\t', {"1:Zoë|東京"}},
      // Lone CR line ends, as old Mac files have them.
      {"tsv lone CR", "a\tb\rc\td\r\rlast", false, '\t', {"1:a|b", "2:c|d", "4:last"}},
      {"tsv all line ends", "a\r\nb\rc\nd\n\r\r\ne", false, '\t',
       {"1:a", "2:b", "3:c", "4:d", "7:e"}},
      {"csv lone CR", "a,b\rc,d\r\re,\"x\ry\"\rf,g", true, ',',
       {"1:a|b", "2:c|d", "4:e|x\ry", "6:f|g"}},
      {"csv lone CR, broken record", "a,b\r\"c\"d\re,f\r", true, ',',
       {"1:a|b", "2!misplaced quote", "3:e|f"}},
      // A byte-order mark at the start of a file is no part of the first label.
      {"tsv byte-order mark", "\xEF\xBB\xBFu1\tt\nu1\tt\n", false, '\t', {"1:u1|t", "2:u1|t"}},
      {"csv byte-order mark", "\xEF\xBB\xBF\"u1\",t\n", true, ',', {"1:u1|t"}},
      {"byte-order mark elsewhere kept", "a\n\xEF\xBB\xBF" "b\n", false, '\t',
       {"1:a", "2:\xEF\xBB\xBF" "b"}},
      {"byte-order mark alone", "\xEF\xBB\xBF", false, '\t', {}},
      {"a short file", "x", false, '\t', {"1:x"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.input, RecordFormat{c.csv, c.separator}), c.expected);
    // Reads cut anywhere, between a CR and its LF too, change nothing.
    for (const size_t cut : std::initializer_list<size_t>{1, 2, 3, 5}) {
      SCOPED_TRACE(cut);
      // A cut of 1 also separates the bytes of a byte-order mark and the two quotes of a doubled
      // quote, so the reader must carry its state from one read to the next.
      EXPECT_EQ(split(c.input, RecordFormat{c.csv, c.separator}, true, cut), c.expected);
    }
  }
}

TEST(RecordReaderTest, BrokenHandlerCanStopTheReading) {
  // With a handler that returned true, "2:d|e" would follow.
  EXPECT_EQ(split("a\"b,c\nd,e\n", RecordFormat{true, ','}, false),
            std::vector<std::string>{"1!misplaced quote"});
}

// Lines and quoted fields that straddle the reader's 1 MiB blocks keep
// their bytes and their line numbers.
TEST(RecordReaderTest, RecordsAcrossBlockBoundaries) {
  // Three bytes short of a block, so that the few bytes before it decide where it ends. After
  // "a\tb\n" it starts at offset 4 and its last byte is the first of the second block; after
  // "h\n\"" it starts at 3 and fills the first block exactly, leaving its line end to open the
  // second.
  const std::string long_field((1 << 20) - 3, 'x');
  for (bool csv : {false, true}) {
    SCOPED_TRACE(csv);
    const std::string input = "a\tb\n" + long_field + "\tend\n" + long_field + "\tz\nq\tr\n";
    // The input holds no quotes, so both formats must split it alike.
    const auto seen = split(input, RecordFormat{csv, '\t'});
    // Stops here on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], "2:" + long_field + "|end");
    EXPECT_EQ(seen[2], "3:" + long_field + "|z");
    EXPECT_EQ(seen[3], "4:q|r");
  }
  const std::string quoted = "h\n\"" + long_field + "\n" + long_field + "\",x\nnext,y\n";
  const auto seen = split(quoted, RecordFormat{true, ','});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "2:" + long_field + "\n" + long_field + "|x");
  EXPECT_EQ(seen[2], "4:next|y");
}

// A line, or a CSV record whose quoted field spans lines, past the limit
// stops the reading with one error naming the file and the line where it
// starts, even where broken records are skipped; the limit itself is read.
TEST(RecordReaderTest, LinesAndRecordsPastTheLimitAreAnError) {
  const std::string ten(10, 'x');
  // The line end is not counted, as ten bytes and a CRLF pass, but quotes are: 8 bytes in quotes
  // make 10 and pass, 10 in quotes make 12 and fail. In the two "record longer" cases each line
  // stays within 10 and only their sum goes past it.
  const struct {
    const char* name;
    std::string input;
    bool csv;
    std::string error;  // empty: read whole
  } cases[] = {
      {"tsv at the limit", "a\n" + ten + "\r\n" + ten, false, ""},
      {"tsv past it", "a\n" + ten + "\n" + ten + "y\n", false, "in:3: line longer than 10 bytes"},
      {"tsv endless last line", "a\n" + ten + ten, false, "in:2: line longer than 10 bytes"},
      {"csv quotes count", "\"" + std::string(8, 'x') + "\"\n", true, ""},
      {"csv past it", "a\n\"" + ten + "\"\n", true, "in:2: line longer than 10 bytes"},
      {"csv record over lines", "a\n\"xxxx\nxxxx\nxxxx\",b\n", true, "in:2: record longer than 10 bytes"},
      {"csv open quote to the end", "a\n\"xx\n" + std::string(6, 'x') + "\n" + std::string(6, 'x') + "\n", true,
       "in:2: record longer than 10 bytes"},
  };
  for (const auto& c : cases) {
    // 0 reads from a file, 1 and 4 from pieces smaller than the limit, so the limit must hold
    // across reads.
    for (const size_t cut : std::initializer_list<size_t>{0, 1, 4}) {
      RecordFormat format{c.csv, c.csv ? ',' : '\t'};
      format.max_line_length = 10;
      // Stays empty when nothing is thrown, which is what the cases without an error expect.
      std::string error;
      try {
        split(c.input, format, true, cut);
      } catch (const UserError& e) {
        error = e.what();
      }
      if (c.error.empty()) {
        EXPECT_EQ(error, "") << c.name;
      } else {
        EXPECT_EQ(error, "quadmine-prepare: " + c.error + " (--max-line-length raises the limit)\n")
            << c.name << ", cut " << cut;
      }
    }
  }
}

// /dev/zero, one endless line, is refused once the limit is read.
TEST(RecordReaderTest, EndlessInputIsRefusedAtTheLimit) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  const RecordHandler on_record = [](const RawRecord&) { return true; };
  const BrokenRecordHandler on_broken = [](int64_t, const std::string&) { return true; };
  for (bool csv : {false, true}) {
    RecordFormat format{csv, ','};
    // The input has neither a line end nor an end of file, so only this limit of 65,536 bytes lets
    // the call return.
    format.max_line_length = 1 << 16;
    EXPECT_THROW(read_records(zero, "/dev/zero", format, on_record, on_broken), UserError);
  }
  close(zero);
}

TEST(RecordReaderTest, ReadFailureIsReported) {
  const RecordHandler on_record = [](const RawRecord&) { return true; };
  const BrokenRecordHandler on_broken = [](int64_t, const std::string&) { return true; };
  try {
    // Reading from descriptor -1 fails with EBADF; the name is only used in the message.
    read_records(-1, "nowhere", kTsv, on_record, on_broken);
    ADD_FAILURE() << "no failure";
  } catch (const UserError& error) {
    EXPECT_EQ(std::string(error.what()), "quadmine-prepare: cannot read nowhere: " +
                                             std::string(std::strerror(EBADF)) + "\n");
  }
}

}  // namespace
