#include "pipeline/sets.h"

#include <algorithm>
#include <utility>

bool containsStandard(const IdSet& v, int32_t x) {
  for (int32_t e : v) {
    if (e == x) return true;
  }
  return false;
}

bool containsAvecPos(const IdSet& v, int32_t x, int& pos) {
  for (std::size_t p = 0; p < v.size(); ++p) {
    if (v[p] == x) {
      pos = static_cast<int>(p);
      return true;
    }
  }
  return false;
}

bool inclus_egalStandard(const IdSet& a, const IdSet& b) {
  for (int32_t e : a) {
    if (!containsStandard(b, e)) return false;
  }
  return true;
}

void elements_en_commun(const IdSet& a, const IdSet& b, IdSet& out) {
  if (&out == &a || &out == &b) {
    // Appending to a set while scanning it would invalidate the scan.
    IdSet common;
    elements_en_commun(a, b, common);
    out.insert(out.end(), common.begin(), common.end());
    return;
  }
  for (int32_t e : a) {
    if (containsStandard(b, e)) out.push_back(e);
  }
}

void nettoyage_de_la_baseStandard(const PositionList& positions) {
  // One compaction pass instead of one erase per position: the survivors end
  // in the same order as after erasing the positions one by one.
  const std::size_t size = ens_tc.size();
  std::size_t write = 0;
  std::size_t read = 0;
  int64_t last = -1;
  for (int32_t p : positions) {
    if (p <= last || static_cast<std::size_t>(p) >= size) continue;
    last = p;
    const auto erased = static_cast<std::size_t>(p);
    for (; read < erased; ++read, ++write) {
      if (write != read) ens_tc[write] = std::move(ens_tc[read]);
    }
    read = erased + 1;
  }
  if (read == write) return;
  for (; read < size; ++read, ++write) ens_tc[write] = std::move(ens_tc[read]);
  ens_tc.resize(write);
}
