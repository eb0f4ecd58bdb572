// generate_base LINES SEED > base.txt
// generate_base --flat LINES > base.txt
// generate_base --words PACKAGES SEED > base.txt
//
// Writes a synthetic tagging base "user tag resource year", one transaction
// per line, sorted numerically by resource, then year, then tag, then user,
// without duplicate lines: the order the loader groups runs by.
//
// The default mode imitates the shape of a real folksonomy over time: users
// work in teams on modules (ranges of neighbouring resources) with a few
// habitual tags, each user is active over a few years, popularity of users,
// tags and resources is skewed (Zipf-like), and some commits are drive-by
// touches of popular resources. Every commit gives one line per (tag,
// resource) pair, so shared users, tags, resources and years — the material
// of concepts with two or more of each — arise as they do in real data.
//
// --block writes one (resource, year) block of RUNS two-user runs, one per
// tag, the users drawn from a pool of 1000.
//
// --flat writes LINES lines that each form a run of their own (every line
// has its own tag, resource and year triple), so at a minimum of two users
// the loader keeps no concept and the later stages have nothing to do: a
// measure of loading speed alone.
//
// --words writes a base shaped like package descriptions: "maintainer
// word package year" for every maintainer of a package, every word of its
// description and every year it was maintained. Maintainers come in teams
// (most packages are a team's), descriptions draw 6 to 22 words from a
// vocabulary of 24,000 with Zipf popularity (most words rare, a few in
// every description), and a package lives 1 to 4 consecutive years. One
// dimension has tens of thousands of values, as words do.
//
// The same arguments give the same bytes on every platform: the generator
// uses only mt19937_64 (whose output the standard fixes) and its own
// integer-to-distribution mappings.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kFirstYear = 2000;
constexpr int64_t kMaxLines = 100'000'000;

// Field widths of the packed sort key: resource | year | tag | user.
constexpr int kUserBits = 20;
constexpr int kTagBits = 12;
constexpr int kYearBits = 8;
constexpr int kResourceBits = 24;
static_assert(kUserBits + kTagBits + kYearBits + kResourceBits == 64);

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}

  // Uniform in [0, n), n > 0; multiply-high keeps it exact and portable.
  uint32_t below(uint32_t n) {
    const uint64_t x = engine_() >> 32;
    return static_cast<uint32_t>((x * n) >> 32);
  }

  // Uniform in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  bool chance(double p) { return unit() < p; }

  // 1 + number of failures before a success of probability p, capped.
  uint32_t geometric(double p, uint32_t cap) {
    uint32_t n = 1;
    while (n < cap && !chance(p)) ++n;
    return n;
  }

  // Skewed towards the front of [0, n): density falls like x^(1 - 1/a).
  uint32_t front_biased(uint32_t n, double a) {
    const auto i = static_cast<uint32_t>(std::pow(unit(), a) * n);
    return std::min(i, n - 1);
  }

 private:
  std::mt19937_64 engine_;
};

// Zipf law over ranks 0..n-1 with exponent s, mapped through a random
// permutation so that popularity is not tied to the identifier order.
class Zipf {
 public:
  Zipf(uint32_t n, double s, Random& random) : cdf_(n), ids_(n) {
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
      sum += 1.0 / std::pow(static_cast<double>(k + 1), s);
      cdf_[k] = sum;
    }
    for (double& c : cdf_) c /= sum;
    for (uint32_t k = 0; k < n; ++k) ids_[k] = k;
    for (uint32_t k = n; k > 1; --k) std::swap(ids_[k - 1], ids_[random.below(k)]);
  }

  uint32_t operator()(Random& random) const {
    const double u = random.unit();
    auto rank = static_cast<uint32_t>(std::upper_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin());
    if (rank >= cdf_.size()) rank = static_cast<uint32_t>(cdf_.size() - 1);
    return ids_[rank];
  }

 private:
  std::vector<double> cdf_;
  std::vector<uint32_t> ids_;
};

struct Shape {
  uint32_t users, tags, resources, years, teams;
};

// Sizes scaled on a real base of 358k lines with 1.5k users, 300 tags,
// 7.4k resources and 28 years: users and resources grow linearly with the
// lines, the tag vocabulary like their square root, years logarithmically.
Shape shape_for(int64_t lines) {
  const double n = static_cast<double>(lines);
  Shape s;
  s.users = static_cast<uint32_t>(std::max(20.0, n / 230.0));
  s.tags = static_cast<uint32_t>(std::clamp(300.0 * std::sqrt(n / 357825.0), 30.0, 4000.0));
  s.resources = static_cast<uint32_t>(std::max(50.0, n / 48.0));
  s.years = static_cast<uint32_t>(std::clamp(std::lround(4.0 * std::log10(n)), 4L, 60L));
  s.teams = std::max(5u, s.users / 4);
  return s;
}

struct Team {
  uint32_t first_resource, module_size;
  uint32_t first_year, last_year;
  std::vector<uint32_t> tags;
};

struct User {
  uint32_t first_year, last_year;
  std::vector<uint32_t> teams;
  std::vector<uint32_t> tags;
};

uint64_t pack(uint32_t user, uint32_t tag, uint32_t resource, uint32_t year) {
  return (uint64_t{resource} << (kYearBits + kTagBits + kUserBits)) |
         (uint64_t{year} << (kTagBits + kUserBits)) | (uint64_t{tag} << kUserBits) | user;
}

class Output {
 public:
  ~Output() { flush(); }
  void line(uint32_t user, uint32_t tag, uint32_t resource, uint32_t year) {
    if (buffer_.size() > (1u << 20)) flush();
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 "\n",
                                user, tag, resource, year);
    buffer_.append(text, static_cast<std::size_t>(n));
  }
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
      std::perror("generate_base: write");
      std::exit(1);
    }
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

// Teams: a module of neighbouring resources (like a directory) and the
// handful of tags its commits usually carry.
std::vector<Team> make_teams(const Shape& shape, Random& random, const Zipf& tag_popularity) {
  std::vector<Team> teams(shape.teams);
  for (Team& team : teams) {
    team.module_size = std::min(shape.resources, 2 + random.geometric(1.0 / 12.0, 200));
    team.first_resource = random.below(shape.resources - team.module_size + 1);
    const uint32_t n_tags = 3 + random.below(6);
    for (uint32_t k = 0; k < n_tags; ++k) team.tags.push_back(tag_popularity(random));
    const uint32_t span = std::min(shape.years, 3 + random.below(8));
    const uint32_t latest_start = shape.years - span;
    team.first_year = latest_start - random.front_biased(latest_start + 1, 1.6);
    team.last_year = team.first_year + span - 1;
  }
  return teams;
}

// Users: one or two teams, an activity window of a few years that mostly
// falls within the first team's (so team mates meet), and a few favourite
// tags.
std::vector<User> make_users(const Shape& shape, const std::vector<Team>& teams, Random& random,
                             const Zipf& tag_popularity) {
  std::vector<User> users(shape.users);
  for (User& user : users) {
    user.teams.push_back(random.below(shape.teams));
    if (random.chance(0.3)) user.teams.push_back(random.below(shape.teams));
    const Team& home = teams[user.teams[0]];
    const uint32_t span = random.geometric(0.35, shape.years);
    if (random.chance(0.8) && span <= home.last_year - home.first_year + 1) {
      user.first_year = home.first_year + random.below(home.last_year - home.first_year + 2 - span);
    } else {
      const uint32_t latest_start = shape.years - span;
      user.first_year = latest_start - random.front_biased(latest_start + 1, 1.6);
    }
    user.last_year = user.first_year + span - 1;
    const uint32_t n_tags = 2 + random.below(4);
    for (uint32_t k = 0; k < n_tags; ++k) user.tags.push_back(tag_popularity(random));
  }
  return users;
}

std::vector<uint64_t> generate(int64_t lines, uint64_t seed) {
  Random random(seed);
  const Shape shape = shape_for(lines);
  const Zipf user_activity(shape.users, 1.0, random);
  const Zipf tag_popularity(shape.tags, 0.9, random);
  const Zipf resource_popularity(shape.resources, 1.0, random);

  const std::vector<Team> teams = make_teams(shape, random, tag_popularity);
  const std::vector<User> users = make_users(shape, teams, random, tag_popularity);

  std::unordered_set<uint64_t> seen;
  seen.reserve(static_cast<std::size_t>(lines) * 2);
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<std::size_t>(lines));
  std::vector<uint32_t> commit_tags, commit_resources;
  // A shape too small for the lines asked would make the loop endless.
  constexpr int64_t kMaxBarrenCommits = 10'000'000;
  int64_t barren_commits = 0;

  while (static_cast<int64_t>(keys.size()) < lines) {
    if (++barren_commits > kMaxBarrenCommits) {
      std::fprintf(stderr, "generate_base: cannot find %" PRId64 " distinct lines\n", lines);
      std::exit(1);
    }
    const uint32_t u = user_activity(random);
    const User& user = users[u];
    const uint32_t year = user.first_year + random.below(user.last_year - user.first_year + 1);
    const Team& team = teams[user.teams[random.below(static_cast<uint32_t>(user.teams.size()))]];
    const bool team_commit = random.chance(0.8);

    commit_tags.clear();
    const uint32_t n_tags = random.geometric(0.55, 4);
    for (uint32_t k = 0; k < n_tags; ++k) {
      const double pick = random.unit();
      uint32_t tag;
      if (team_commit && pick < 0.65) {
        tag = team.tags[random.below(static_cast<uint32_t>(team.tags.size()))];
      } else if (pick < 0.85) {
        tag = user.tags[random.below(static_cast<uint32_t>(user.tags.size()))];
      } else {
        tag = tag_popularity(random);
      }
      if (std::find(commit_tags.begin(), commit_tags.end(), tag) == commit_tags.end()) {
        commit_tags.push_back(tag);
      }
    }

    commit_resources.clear();
    const uint32_t n_resources = team_commit ? random.geometric(0.4, 12) : random.geometric(0.6, 4);
    for (uint32_t k = 0; k < n_resources; ++k) {
      const uint32_t resource = team_commit
                                    ? team.first_resource + random.front_biased(team.module_size, 3.0)
                                    : resource_popularity(random);
      if (std::find(commit_resources.begin(), commit_resources.end(), resource) ==
          commit_resources.end()) {
        commit_resources.push_back(resource);
      }
    }

    for (uint32_t tag : commit_tags) {
      for (uint32_t resource : commit_resources) {
        if (static_cast<int64_t>(keys.size()) == lines) break;
        const uint64_t key = pack(u, tag, resource, year);
        if (seen.insert(key).second) {
          keys.push_back(key);
          barren_commits = 0;
        }
      }
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

void write_keys(const std::vector<uint64_t>& keys) {
  Output out;
  const uint64_t user_mask = (uint64_t{1} << kUserBits) - 1;
  const uint64_t tag_mask = (uint64_t{1} << kTagBits) - 1;
  const uint64_t year_mask = (uint64_t{1} << kYearBits) - 1;
  for (uint64_t key : keys) {
    const auto user = static_cast<uint32_t>(key & user_mask);
    const auto tag = static_cast<uint32_t>((key >> kUserBits) & tag_mask);
    const auto year = static_cast<uint32_t>((key >> (kUserBits + kTagBits)) & year_mask);
    const auto resource = static_cast<uint32_t>(key >> (kUserBits + kTagBits + kYearBits));
    out.line(user, tag, resource, kFirstYear + year);
  }
}

// One line per (resource, tag) pair, 1000 tags per resource, one year: no
// two consecutive lines share a run, and the order is already sorted.
void write_flat(int64_t lines) {
  Output out;
  constexpr int64_t kTagsPerResource = 1000;
  for (int64_t i = 0; i < lines; ++i) {
    out.line(static_cast<uint32_t>(i % 100000), static_cast<uint32_t>(i % kTagsPerResource),
             static_cast<uint32_t>(i / kTagsPerResource), kFirstYear);
  }
}

// One (resource, year) block of `runs` runs, one per tag, each of two
// users drawn from a pool of 1000: the tag phase's worst case, where every
// pivot has the whole block as neighbours.
void write_block(int64_t runs, uint64_t seed) {
  Output out;
  constexpr uint64_t kPool = 1000;
  std::mt19937_64 rng(seed);
  for (int64_t tag = 0; tag < runs; ++tag) {
    const auto a = static_cast<uint32_t>(rng() % kPool);
    auto b = static_cast<uint32_t>(rng() % (kPool - 1));
    if (b >= a) ++b;
    out.line(std::min(a, b), static_cast<uint32_t>(tag), 1, kFirstYear);
    out.line(std::max(a, b), static_cast<uint32_t>(tag), 1, kFirstYear);
  }
}

// A uniform double in [0, 1) from the generator's next output, by the
// generator's own mapping.
double unit_interval(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// See --words above.
void write_words(int64_t packages, uint64_t seed) {
  constexpr uint32_t kVocabulary = 24000;
  constexpr uint32_t kMaintainers = 1500;
  constexpr uint32_t kTeams = 600;
  constexpr int kYears = 20;
  std::mt19937_64 rng(seed);
  const auto below = [&](uint64_t n) { return static_cast<uint32_t>(rng() % n); };
  // Zipf weights 1/(rank + 1): divisions and sums only, exact in IEEE
  // arithmetic, so the table is the same everywhere.
  std::vector<double> cumulative(kVocabulary);
  double total = 0;
  for (uint32_t w = 0; w < kVocabulary; ++w) cumulative[w] = total += 1.0 / (w + 1.0);
  std::vector<std::vector<uint32_t>> teams(kTeams);
  for (auto& team : teams) {
    const uint32_t size = 1 + below(3);
    for (uint32_t i = 0; i < size; ++i) team.push_back(below(kMaintainers));
  }
  Output out;
  std::vector<uint32_t> maintainers;
  std::vector<uint32_t> words;
  for (int64_t package = 0; package < packages; ++package) {
    maintainers.clear();
    if (below(10) < 7) {
      const std::vector<uint32_t>& team = teams[below(kTeams)];
      for (uint32_t m : team)
        if (below(4) != 0 || maintainers.empty()) maintainers.push_back(m);
    } else {
      maintainers.push_back(below(kMaintainers));
    }
    std::sort(maintainers.begin(), maintainers.end());
    maintainers.erase(std::unique(maintainers.begin(), maintainers.end()), maintainers.end());
    words.clear();
    const uint32_t drawn = 6 + below(17);
    for (uint32_t i = 0; i < drawn; ++i) {
      const double at = unit_interval(rng) * total;
      words.push_back(static_cast<uint32_t>(std::upper_bound(cumulative.begin(), cumulative.end(), at) -
                                            cumulative.begin()));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    const int first_year = static_cast<int>(below(kYears - 1));
    const int last_year = std::min(kYears - 1, first_year + static_cast<int>(below(4)));
    for (int year = first_year; year <= last_year; ++year)
      for (uint32_t w : words)
        for (uint32_t m : maintainers)
          out.line(m, std::min(w, kVocabulary - 1), static_cast<uint32_t>(package),
                   static_cast<uint32_t>(kFirstYear + year));
  }
}

bool parse_count(const char* text, uint64_t max, uint64_t& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  value = v;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: generate_base LINES SEED > base.txt\n"
               "       generate_base --flat LINES > base.txt\n"
               "       generate_base --block RUNS SEED > base.txt\n"
               "       generate_base --words PACKAGES SEED > base.txt\n"
               "LINES: 1..%" PRId64 "; SEED: any unsigned 64-bit integer.\n",
               kMaxLines);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t lines = 0;
  if (argc == 3 && std::strcmp(argv[1], "--flat") == 0) {
    if (!parse_count(argv[2], kMaxLines, lines) || lines == 0) return usage();
    write_flat(static_cast<int64_t>(lines));
    return 0;
  }
  uint64_t seed = 0;
  if (argc == 4 && std::strcmp(argv[1], "--block") == 0) {
    if (!parse_count(argv[2], kMaxLines / 2, lines) || lines == 0 ||
        !parse_count(argv[3], UINT64_MAX, seed)) {
      return usage();
    }
    write_block(static_cast<int64_t>(lines), seed);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--words") == 0) {
    if (!parse_count(argv[2], kMaxLines / 2000, lines) || lines == 0 || !parse_count(argv[3], UINT64_MAX, seed)) {
      return usage();
    }
    write_words(static_cast<int64_t>(lines), seed);
    return 0;
  }
  if (argc != 3 || !parse_count(argv[1], kMaxLines, lines) || lines == 0 ||
      !parse_count(argv[2], UINT64_MAX, seed)) {
    return usage();
  }
  // The packed key must hold every identifier the shape can produce.
  const Shape shape = shape_for(static_cast<int64_t>(lines));
  if (shape.users >= (1u << kUserBits) || shape.tags >= (1u << kTagBits) ||
      shape.resources >= (1u << kResourceBits) || shape.years >= (1u << kYearBits)) {
    std::fprintf(stderr, "generate_base: %" PRIu64 " lines is beyond the supported shape\n", lines);
    return 2;
  }
  write_keys(generate(static_cast<int64_t>(lines), seed));
  return 0;
}
