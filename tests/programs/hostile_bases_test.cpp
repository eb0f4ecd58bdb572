// Bases a user should never send, run through the built program: each one is
// either mined correctly or refused with one clear message and status 1,
// never a crash, a hang or a half-written result.

#include <dirent.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "test_support.h"

namespace {

std::string record(const std::string& u, const std::string& t, const std::string& r,
                   const std::string& d) {
  return "\nU = {" + u + "},  T = {" + t + "},  R = {" + r + "},  D = {" + d + "}";
}

// Files other than the base and the program's output left in `dir`.
std::vector<std::string> stray_files(const TempDir& dir) {
  std::vector<std::string> stray;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "base.txt" && name != "out.txt" &&
          name != "quadri_concepts.txt") {
        stray.push_back(name);
      }
    }
    closedir(d);
  }
  return stray;
}

ProgramRun mine(const TempDir& dir, const std::string& base, const std::string& thresholds) {
  dir.write("base.txt", base);
  return run_miner(dir.path(), "base.txt " + thresholds);
}

// A refusal is one "ERROR :" message naming the problem, in plain printable
// text whatever bytes the base held, and no result file.
void expect_refused(const ProgramRun& run, const TempDir& dir, const std::string& fragment) {
  EXPECT_EQ(run.status, 1) << run.out;
  const std::size_t first = run.out.find("\nERROR : ");
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\nERROR : ", first + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(fragment, first), std::string::npos) << run.out;
  const auto unprintable = std::find_if(run.out.begin(), run.out.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte != '\n' && byte != '\t' && (byte < 0x20 || byte >= 0x7f);
  });
  EXPECT_EQ(unprintable, run.out.end()) << "unprintable byte in the output:\n" << run.out;
  EXPECT_EQ(run.result, "<absent>");
  EXPECT_TRUE(stray_files(dir).empty());
}

void expect_mined(const ProgramRun& run, const TempDir& dir, const std::string& result) {
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_NE(run.result, "<absent>") << run.out;
  EXPECT_EQ(run.result, result);
  EXPECT_TRUE(stray_files(dir).empty());
}

struct HostileCase {
  const char* name;
  std::string base;
  const char* thresholds;
  int status;
  std::string expected;  // the result file on status 0; a part of the message on status 1
};

// Bases built of small pieces, with a NUL byte spelled out.
std::string bytes(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}
const std::string kNul(1, '\0');

const HostileCase kCases[] = {
    {"extreme_identifiers",
     "-2147483648 2147483647 -2147483648 2147483647\n"
     "2147483647 2147483647 -2147483648 2147483647\n",
     "2 1 1 1", 0, record("-2147483648, 2147483647, ", "2147483647, ", "-2147483648, ", "2147483647, ")},
    {"minus_one_everywhere", "5 -1 -1 -1\n6 -1 -1 -1\n", "2 1 1 1", 0,
     record("5, 6, ", "-1, ", "-1, ", "-1, ")},
    {"just_above_32_bits", "1 2 3 4\n2147483648 2 3 4\n", "1 1 1 1", 1, "Ligne 2"},
    {"just_below_32_bits", "-2147483649 2 3 4\n", "1 1 1 1", 1, "Ligne 1"},
    {"twenty_digits", "1 2 3 4\n1 2 3 99999999999999999999\n", "1 1 1 1", 1, "Ligne 2"},
    {"binary_file", bytes({"\x7f" "ELF\x02\x01\x01", kNul, kNul, "\xff\xfe\x80\n\x01\x02 3 4\n"}),
     "1 1 1 1", 1, "Ligne 1"},
    {"utf8_byte_order_mark", "\xEF\xBB\xBF" "1 2 3 4\n2 2 3 4\n", "1 1 1 1", 1, "Ligne 1"},
    {"nul_inside_the_fields", bytes({"1 2 3 4\n2 2", kNul, " 3 4\n"}), "1 1 1 1", 1, "Ligne 2"},
    // Text after the fourth number and a blank is ignored, whatever its
    // bytes; glued to the number it makes the field no number.
    {"nul_after_the_fields", bytes({"1 2 3 4\n2 2 3 4 ", kNul, "x\n"}), "2 1 1 1", 0,
     record("1, 2, ", "2, ", "3, ", "4, ")},
    {"nul_glued_to_the_fourth_field", bytes({"1 2 3 4\n2 2 3 4", kNul, "x\n"}), "2 1 1 1", 1,
     "Ligne 2"},
    {"crlf_line_ends", "1 2 3 4\r\n2 2 3 4\r\n\r\n3 2 3 4\r\n", "2 1 1 1", 0,
     record("1, 2, 3, ", "2, ", "3, ", "4, ")},
    {"no_final_line_end", "1 2 3 4\n2 2 3 4", "2 1 1 1", 0, record("1, 2, ", "2, ", "3, ", "4, ")},
    {"empty_file", "", "1 1 1 1", 0, ""},
    {"blank_lines_only", "\n \t\n\r\n\n", "1 1 1 1", 0, ""},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileBaseTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileBaseTest, IsMinedOrRefusedClearly) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const ProgramRun run = mine(dir, c.base, c.thresholds);
  if (c.status == 0) {
    expect_mined(run, dir, c.expected);
  } else {
    expect_refused(run, dir, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, HostileBaseTest, testing::ValuesIn(kCases),
                         CaseName());

// 200,000 lines of one tag, resource and value: one concept holding every
// user once, in file order, whether or not one-user concepts are made too.
TEST(HugeRunTest, GivesOneConceptWithEveryUser) {
  constexpr int kUsers = 200000;
  std::string base, users;
  for (int u = 0; u < kUsers; ++u) {
    base += std::to_string(u) + " 7 8 9\n";
    users += std::to_string(u) + ", ";
  }
  TempDir dir;
  for (const char* thresholds : {"2 1 1 1", "1 1 1 1"}) {
    SCOPED_TRACE(thresholds);
    expect_mined(mine(dir, base, thresholds), dir, record(users, "7, ", "8, ", "9, "));
  }
}

TEST(HugeRunTest, OfOneRepeatedLineKeepsTheUserOnce) {
  std::string base;
  for (int n = 0; n < 200000; ++n) base += "5 7 8 9\n";
  TempDir dir;
  expect_mined(mine(dir, base, "1 1 1 1"), dir, record("5, ", "7, ", "8, ", "9, "));
  expect_mined(mine(dir, base, "2 1 1 1"), dir, "");
}

// 20,000 runs of one line each in a single resource and value block: user
// t % 50 has tag t. Each user's tags make one concept; no two users share a
// tag, so nothing is found when two users are required.
TEST(OneUserPerRunTest, GivesOneConceptPerUser) {
  constexpr int kLines = 20000, kUsers = 50;
  std::string base;
  std::vector<std::string> tags(kUsers);
  for (int t = 0; t < kLines; ++t) {
    base += std::to_string(t % kUsers) + " " + std::to_string(t) + " 1 1\n";
    tags[static_cast<std::size_t>(t % kUsers)] += std::to_string(t) + ", ";
  }
  std::string expected;
  for (int u = 0; u < kUsers; ++u) expected += record(std::to_string(u) + ", ", tags[static_cast<std::size_t>(u)], "1, ", "1, ");
  TempDir dir;
  expect_mined(mine(dir, base, "1 1 1 1"), dir, expected);
  expect_mined(mine(dir, base, "2 1 1 1"), dir, "");
}

// Lines far longer than any read buffer: white space before the fields is
// skipped, and an endless number is refused with the line shortened.
TEST(LongLineTest, IsReadWhole) {
  const std::string padding(5 << 20, ' ');
  TempDir padded, endless;
  expect_mined(mine(padded, padding + "1 2 3 4\n" + padding + "2 2 3 4", "2 1 1 1"), padded,
               record("1, 2, ", "2, ", "3, ", "4, "));
  const ProgramRun run =
      mine(endless, "1 2 3 4\n" + std::string(5 << 20, '7') + " 2 3 4\n", "1 1 1 1");
  expect_refused(run, endless, "Ligne 2");
  EXPECT_LT(run.out.size(), 1000u) << "the message quotes the whole line";
}

}  // namespace
