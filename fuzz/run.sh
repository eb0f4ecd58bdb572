#!/bin/bash
# usage: fuzz/run.sh [SECONDS]
# Builds every fuzz target in build-fuzz/ and fuzzes each for an even share
# of SECONDS (default 60 in all). Exits non-zero when the build fails or a
# fuzzer finds a crash, a hang or a disagreement; the input is then in
# build-fuzz/artifacts/TARGET/.
#
# The targets are those fuzz/CMakeLists.txt declares (add_executable(fuzz_X
# ...)), so a new target is fuzzed once it is declared there; FUZZ_TARGETS
# overrides the list. For target fuzz_X, the seeds are in fuzz/corpus-X/ and
# the dictionary is fuzz/X.dict, each when present.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
targets=${FUZZ_TARGETS:-$(sed -n 's/^add_executable(\(fuzz_[A-Za-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")}

seconds=${1:-60}
build="$root/build-fuzz"

read -r -a targets <<<"$(echo $targets)"
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no target declared in fuzz/CMakeLists.txt" >&2
  exit 1
fi
share=$((seconds / ${#targets[@]}))
[ "$share" -ge 1 ] || share=1

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is needed (apt-get install clang)" >&2
  exit 1
fi
# A build directory keeps the generator it was made with.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi

cmake -S "$root/fuzz" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "${targets[@]}"

failed=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # New inputs go to a working corpus in the build directory; the seeds in
  # the repository are only read.
  corpus=("$build/corpus/$target")
  [ -d "$root/fuzz/corpus-$name" ] && corpus+=("$root/fuzz/corpus-$name")
  dictionary=()
  [ -f "$root/fuzz/$name.dict" ] && dictionary=(-dict="$root/fuzz/$name.dict")
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  log="$build/$target.log"
  status=0
  "$build/$target" -max_total_time="$share" -max_len=4100 -timeout=10 -rss_limit_mb=2048 \
    "${dictionary[@]}" -artifact_prefix="$build/artifacts/$target/" -print_final_stats=1 \
    "${corpus[@]}" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: $target FAILED (status $status); input saved under $build/artifacts/$target/" >&2
    failed=1
    continue
  fi
  echo "fuzz: $target: no crash, hang or disagreement in $share s" \
    "($(sed -n 's/^stat::number_of_executed_units: *//p' "$log") inputs)"
done
exit "$failed"
