// generate_raw ROWS SEED > raw.tsv
// Writes raw tagging records for timing quadmine-prepare: user name, tag
// word, URL and an ISO 8601 timestamp with an offset, tab-separated, about
// 67 bytes a row, unsorted, with about one row in ten repeated. The same
// arguments always give the same bytes (mt19937_64 only, own mappings).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_raw ROWS SEED\n");
    return 1;
  }
  const long rows = std::atol(argv[1]);
  std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
  const char* const first[] = {"ana", "bob", "chen", "dana", "eve", "femi", "gus", "hana",
                               "ivan", "jo", "kai", "lea", "mo", "nia", "oto", "zoë"};
  const char* const words[] = {"fix", "docs", "build", "test", "perf", "http", "tls", "cache",
                               "parser", "cli", "ci", "refactor", "memory", "crash", "proxy"};
  std::string previous;
  std::string line;
  for (long i = 0; i < rows; ++i) {
    if (!previous.empty() && random() % 10 == 0) {
      std::fputs(previous.c_str(), stdout);
      continue;
    }
    const uint64_t user = random() % 5000;
    const uint64_t tag = random() % 3000;
    const uint64_t resource = random() % 40000;
    const uint64_t day = random() % 3650;
    const uint64_t second = random() % 86400;
    char buffer[256];
    const uint64_t year = 2015 + day / 365, yday = day % 365;
    const uint64_t month = 1 + yday / 31 % 12, mday = 1 + yday % 28;
    std::snprintf(buffer, sizeof buffer,
                  "%s.%s%03llu\t%s-%llu\t/src/p%llu/file%llu.c\t"
                  "%04llu-%02llu-%02lluT%02llu:%02llu:%02llu+0%llu:00\n",
                  first[user % 16], first[(user / 16) % 16],
                  static_cast<unsigned long long>(user / 256), words[tag % 15],
                  static_cast<unsigned long long>(tag / 15),
                  static_cast<unsigned long long>(resource / 500),
                  static_cast<unsigned long long>(resource),
                  static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                  static_cast<unsigned long long>(mday),
                  static_cast<unsigned long long>(second / 3600),
                  static_cast<unsigned long long>(second / 60 % 60),
                  static_cast<unsigned long long>(second % 60),
                  static_cast<unsigned long long>(random() % 10));
    line = buffer;
    std::fputs(line.c_str(), stdout);
    previous = line;
  }
  return 0;
}
