#!/usr/bin/env bash
# Times quadmine-prepare against `LC_ALL=C sort -u` on the same generated
# raw input (1.2 M rows, about 80 MB), then on the label tables' worst case:
# the timestamp column in all four places. Whole-process figures from
# /usr/bin/time; each command is run RUNS times (default 5) and the median of
# each figure kept.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
work=${BENCH_WORK:-/tmp/quadmine-bench}/prepare
rows=${PREPARE_ROWS:-1200000}
runs=${RUNS:-5}
mkdir -p "$work"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUADMINE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quadmine-prepare generate_raw >/dev/null
"$build/generate_raw" "$rows" 1 > "$work/raw.tsv"
awk -F'\t' -v OFS='\t' '{print $4, $4, $4, $4}' "$work/raw.tsv" > "$work/four.tsv"
ls -l "$work/raw.tsv" | awk '{printf "input: %.1f MB, ", $5/1e6}'
wc -l < "$work/raw.tsv" | awk '{print $1 " rows"}'

median() {  # prints the median of one column of the runs' figures
  sort -n -k"$1","$1" "$work/times.txt" | awk -v c="$1" -v n="$runs" \
    'NR == int((n + 1) / 2) {print $c}'
}
measure() {  # LABEL COMMAND...: wall s, CPU s and peak MiB, medians of $runs runs
  local label=$1
  shift
  : > "$work/times.txt"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %U %S %M' -a -o "$work/times.txt.raw" "$@" > /dev/null 2>&1
    tail -n 1 "$work/times.txt.raw" |
      awk '{printf "%s %.2f %.1f\n", $1, $2 + $3, $4 / 1024}' >> "$work/times.txt"
  done
  rm -f "$work/times.txt.raw"
  printf '%-34s wall %6s s  CPU %6s s  peak %6s MiB\n' "$label" "$(median 1)" "$(median 2)" \
    "$(median 3)"
  last_wall=$(median 1)
}
measure "LC_ALL=C sort -u" env LC_ALL=C sort -u "$work/raw.tsv" -o "$work/sorted.tsv"
sort_s=$last_wall
measure "quadmine-prepare (plain labels)" "$build/quadmine-prepare" -o "$work/plain" "$work/raw.tsv"
echo "  ratio to sort -u: $(echo "$last_wall / $sort_s" | bc -l | cut -c1-4)"
measure "quadmine-prepare --time day" "$build/quadmine-prepare" --time day -o "$work/day" \
  "$work/raw.tsv"
echo "  ratio to sort -u: $(echo "$last_wall / $sort_s" | bc -l | cut -c1-4)"
measure "quadmine-prepare (four timestamps)" "$build/quadmine-prepare" -o "$work/four" \
  "$work/four.tsv"
