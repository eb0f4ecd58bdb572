#!/bin/bash
# usage: fuzz/run.sh SECONDS
# Builds the fuzz target in build-fuzz/ and fuzzes for SECONDS (default 60).
# Exits non-zero when the build fails or the fuzzer finds a crash, a hang or
# a disagreement; the input is then in build-fuzz/artifacts/.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target fuzz_base

# New inputs go to the working corpus in the build directory; the seeds in
# the repository are only read.
mkdir -p "$build/corpus" "$build/artifacts"
log="$build/fuzz.log"
status=0
"$build/fuzz_base" -max_total_time="$seconds" -max_len=4100 -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/fuzz/base.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" "$root/fuzz/corpus" >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz: FAILED (status $status); input saved under $build/artifacts/" >&2
  exit 1
fi
grep -E '^(stat::number_of_executed_units|Done)' "$log" || true
echo "fuzz: no crash, hang or disagreement in $seconds s"
