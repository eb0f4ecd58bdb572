#!/usr/bin/env bash
# Times quadmine-prepare against `LC_ALL=C sort -u` on the same generated
# raw input (1.2 M rows, about 80 MB). Whole-process figures from
# /usr/bin/time; each command is run three times and the median kept.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$repo/build-bench}
work=${BENCH_WORK:-/tmp/quadmine-bench}/prepare
rows=${PREPARE_ROWS:-1200000}
mkdir -p "$work"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUADMINE_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target quadmine-prepare generate_raw >/dev/null
"$build/generate_raw" "$rows" 1 > "$work/raw.tsv"
ls -l "$work/raw.tsv" | awk '{printf "input: %.1f MB, ", $5/1e6}'
wc -l < "$work/raw.tsv" | awk '{print $1 " rows"}'

median() {  # prints the median wall seconds of three runs of "$@"
  for i in 1 2 3; do
    /usr/bin/time -f %e -o "$work/time.txt" "$@" > /dev/null 2>&1
    cat "$work/time.txt"
  done | sort -n | sed -n 2p
}
sort_s=$(median env LC_ALL=C sort -u "$work/raw.tsv" -o "$work/sorted.tsv")
plain_s=$(median "$build/quadmine-prepare" -o "$work/plain" "$work/raw.tsv")
time_s=$(median "$build/quadmine-prepare" --time day -o "$work/day" "$work/raw.tsv")
echo "LC_ALL=C sort -u:                 ${sort_s} s"
echo "quadmine-prepare (plain labels):  ${plain_s} s  ratio $(echo "$plain_s / $sort_s" | bc -l | cut -c1-4)"
echo "quadmine-prepare --time day:      ${time_s} s  ratio $(echo "$time_s / $sort_s" | bc -l | cut -c1-4)"
