#include "utilities/split_writers.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "pipeline/store.h"
#include "utilities/historical_files.h"

namespace {

void write_ids(std::FILE* out, const IdSet& ids, const char* format) {
  for (int32_t id : ids) std::fprintf(out, format, id);
}

bool reaches_thresholds(const TriConcept& c) {
  // Compared in 64 bits: a threshold is signed, a size is not.
  return static_cast<int64_t>(c.U.size()) >= minsupp_u &&
         static_cast<int64_t>(c.T.size()) >= minsupp_t &&
         static_cast<int64_t>(c.R.size()) >= minsupp_r;
}

// One split file: the chosen set of every concept that reaches the
// thresholds. The file is closed here rather than left to the end of the
// process, so that it is complete as soon as the call returns.
void write_split_file(const char* name, IdSet TriConcept::*set) {
  std::FILE* out = std::fopen(name, "w+");
  if (out == nullptr) return report_file_failure("Creation", name, errno);
  for (const TriConcept& c : ens_tc2) {
    if (!reaches_thresholds(c)) continue;
    std::fputs("\n", out);
    write_ids(out, c.*set, "%d, ");
  }
  close_written(out, name);
}

}  // namespace

void ecrire_1erfichier(std::FILE* out) {
  if (out == nullptr) return;
  for (const TriConcept& c : ens_tc) {
    std::fputs(" U = ", out);
    write_ids(out, c.U, "%d-");
    std::fputs(" T = ", out);
    write_ids(out, c.T, "%d, ");
    std::fputs(" R = ", out);
    write_ids(out, c.R, " %d ");
    std::fputs(" D = ", out);
    write_ids(out, c.D, " %d ");
    std::fputs("\n", out);
  }
}

void ecrire_dans_fichiers_separes() {
  write_split_file(kUsersSplitFile, &TriConcept::U);
  write_split_file(kTagsSplitFile, &TriConcept::T);
  write_split_file(kUrlsSplitFile, &TriConcept::R);
}
