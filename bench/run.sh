#!/usr/bin/env bash
# Benchmark of the miner against its literal reference.
#
#   bench/run.sh            (from anywhere inside the repository)
#
# Builds Release in its own build directory, generates synthetic bases of
# 10^4, 10^5 and 10^6 lines, runs the miner and the reference on them and on
# the real curl bases, checks that both give the same concepts, and prints
# one table plus the loading speed and the growth of time with size.
# Everything it writes goes to $BENCH_WORK (outside the repository); the
# table is also saved there as results.md and the raw numbers as
# results.tsv. See bench/README.md for the columns.
#
# Settings (environment):
#   BENCH_WORK        work directory           (/tmp/quadmine-bench)
#   BENCH_BUILD       build directory          (<repo>/build-bench)
#   BENCH_DATA        real bases               (<repo>/../shared/data)
#   BENCH_SIZES       generated base sizes     ("10000 100000 1000000")
#   BENCH_SEED        generator seed           (1)
#   BENCH_LOAD_LINES  lines of the loading-speed base (5000000)
#   MINER_TIMEOUT     seconds per miner run    (600)
#   REF_TIMEOUT       seconds per reference run (600)
#   SKIP_AFTER        a program that took more than this many seconds on a
#                     smaller base of the same series is not run on a larger
#                     one when quadratic growth predicts it would pass its
#                     time limit (60)

set -u -o pipefail

REPO=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || { echo "bench: not inside the repository" >&2; exit 1; }
WORK=${BENCH_WORK:-/tmp/quadmine-bench}
BUILD=${BENCH_BUILD:-$REPO/build-bench}
DATA=${BENCH_DATA:-$REPO/../shared/data}
SIZES=${BENCH_SIZES:-"10000 100000 1000000"}
SEED=${BENCH_SEED:-1}
LOAD_LINES=${BENCH_LOAD_LINES:-5000000}
MINER_TIMEOUT=${MINER_TIMEOUT:-600}
REF_TIMEOUT=${REF_TIMEOUT:-600}
SKIP_AFTER=${SKIP_AFTER:-60}
BLOCK_RUNS=${BENCH_BLOCK_RUNS:-40000}
# Thread count of the phases (empty: the program's default, every core).
THREADS_OPTION=${BENCH_THREADS:+--threads $BENCH_THREADS}
THRESHOLDS="2 2 2 2"

TSV=$WORK/results.tsv
NOTES=$WORK/notes.txt

log() { printf '%s\n' "$*" >&2; }
die() { log "bench: $*"; exit 1; }

# ---------------------------------------------------------------- machine

machine_info() {
  local cpu mem
  cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: //')
  [ -n "$cpu" ] || cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)
  mem=$(awk '/^MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo 2>/dev/null)
  echo "date:     $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "host:     $(uname -n) ($(uname -sr))"
  echo "cpus:     $(nproc) x ${cpu:-unknown CPU}"
  echo "memory:   ${mem:-unknown}"
  echo "compiler: $(${CXX:-c++} --version 2>/dev/null | head -1)"
  echo "tree:     $(git -C "$REPO" rev-parse --short HEAD)$(git -C "$REPO" diff --quiet HEAD -- src tests 2>/dev/null || echo ' + uncommitted changes in src/ or tests/')"
  echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at start"
}

# ---------------------------------------------------------------- tools

ensure_time() {
  [ -x /usr/bin/time ] && return 0
  log "bench: /usr/bin/time is missing; installing the Debian package 'time'"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo -n"
  $sudo apt-get install -y time >/dev/null 2>&1 ||
    { $sudo apt-get update >/dev/null 2>&1 && $sudo apt-get install -y time >/dev/null 2>&1; }
  [ -x /usr/bin/time ] || log "bench: could not install it; peak memory will show n/a"
}

build() {
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$REPO" -B "$BUILD" "${generator[@]}" >"$WORK/build.log" 2>&1 || { cat "$WORK/build.log" >&2; die "configure failed"; }
  fi
  cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUADMINE_TESTS=OFF -DQUADMINE_BENCH=ON \
    >>"$WORK/build.log" 2>&1 || { cat "$WORK/build.log" >&2; die "configure failed"; }
  cmake --build "$BUILD" --target quadmine quadmine_reference quadmine_timed generate_base -j "$(nproc)" \
    >>"$WORK/build.log" 2>&1 || { tail -40 "$WORK/build.log" >&2; die "build failed (log: $WORK/build.log)"; }
}

# ---------------------------------------------------------------- one run

# Seconds of a /usr/bin/time "Elapsed" field ([h:]m:ss.cc).
elapsed_seconds() {
  awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.3f", s }' <<<"$1"
}

# run_program MODE DIR BASE U T R D LIMIT
# Runs quadmine_timed --MODE in a fresh DIR under a time limit; leaves
# stdout.txt, stderr.txt, time.txt, status and quadri_concepts.txt there.
run_program() {
  local mode=$1 dir=$2 base=$3 limit=$8
  if ! { rm -rf "$dir" && mkdir -p "$dir"; }; then die "cannot create $dir"; fi
  local rc
  (
    cd "$dir" || exit 1
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -v -o time.txt timeout --kill-after=10 "$limit" \
        "$BUILD/quadmine_timed" $THREADS_OPTION "--$mode" "$base" "$4" "$5" "$6" "$7" </dev/null >stdout.txt 2>stderr.txt
    else
      timeout --kill-after=10 "$limit" \
        "$BUILD/quadmine_timed" $THREADS_OPTION "--$mode" "$base" "$4" "$5" "$6" "$7" </dev/null >stdout.txt 2>stderr.txt
    fi
  )
  rc=$?
  case $rc in
    0) echo ok ;;
    124 | 137) echo timeout ;;
    *) echo "error($rc)" ;;
  esac >"$dir/status"
}

# Numbers the program printed: loaded, after tag, after resource, after
# fourth, written, US time, TS time, total time ("-" when not printed).
program_counts() {
  LC_ALL=C awk '
    function num(s) { gsub(/[^0-9.eE+-]/, "", s); return s }
    /pour l.instant\.\.\./    { sub(/.*pour l.instant\.\.\./, ""); loaded = num($0) }
    /Extraction de RS\.\.\./  { sub(/.*Extraction de RS\.\.\./, ""); tag = num($0) }
    /Extraction de DS\.\.\./  { sub(/.*Extraction de DS\.\.\./, ""); res = num($0); in_ds = 1 }
    /Nombre de \(US,TS,r\) =/ { if (in_ds) { sub(/.*= */, ""); fourth = num($0) } }
    /extraits =/              { sub(/.*extraits = */, ""); written = num($1) }
    /Time for extracting US :/ { sub(/.*: */, ""); us = num($1) }
    /Time for extracting TS :/ { sub(/.*: */, ""); ts = num($1) }
    /^Time :/ || /[^g] Time : / { sub(/.*Time : */, ""); total = num($1) }
    END {
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n",
        d(loaded), d(tag), d(res), d(fourth), d(written), d(us), d(ts), d(total)
    }
    function d(v) { return v == "" ? "-" : v }
  ' "$1"
}

# CPU seconds of each timed stage (load tag resource fourth select write),
# then CPU and wall seconds of the whole run ("-" unless every stage ended).
stage_times() {
  awk '
    $1 == "bench-time" { cpu[$2] = $3; wall[$2] = $4 }
    END {
      n = split("load tag resource fourth select write", k, " ")
      run_cpu = 0; run_wall = 0
      for (i = 1; i <= n; i++) {
        printf "%s%s", (i > 1 ? "\t" : ""), ((k[i] in cpu) ? cpu[k[i]] : "-")
        run_cpu += cpu[k[i]]; run_wall += wall[k[i]]
      }
      if ("write" in cpu) printf "\t%.6f\t%.6f\n", run_cpu, run_wall
      else printf "\t-\t-\n"
    }' "$1"
}

# Wall seconds, peak resident set in KiB and CPU seconds used (user +
# system, known even for a run cut short) from /usr/bin/time -v.
time_figures() {
  local wall="-" rss="-" used="-" field
  if [ -f "$1" ]; then
    field=$(sed -n 's/.*Elapsed (wall clock) time[^:]*: *//p' "$1" | head -1)
    [ -n "$field" ] && wall=$(elapsed_seconds "$field")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$1" | head -1)
    [ -n "$rss" ] || rss="-"
    used=$(awk -F': *' '/User time \(seconds\)|System time \(seconds\)/ { s += $2; n++ }
      END { if (n == 2) printf "%.2f", s; else print "-" }' "$1")
  fi
  printf '%s\t%s\t%s\n' "$wall" "$rss" "$used"
}

# record CASE LINES THRESHOLDS PROGRAM DIR: one row of results.tsv.
record() {
  local case=$1 lines=$2 thr=$3 prog=$4 dir=$5 status digest="-"
  status=$(cat "$dir/status" 2>/dev/null || echo skipped)
  [ "$status" = ok ] && [ -f "$dir/quadri_concepts.txt" ] && digest=$(md5sum <"$dir/quadri_concepts.txt" | cut -d' ' -f1)
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$case" "$lines" "$thr" "$prog" "$status" \
    "$(program_counts "$dir/stdout.txt")" "$(stage_times "$dir/stderr.txt")" \
    "$(time_figures "$dir/time.txt")" "$digest" >>"$TSV"
}

# Column of results.tsv by name, for CASE and PROGRAM.
COLUMNS="case lines thr prog status loaded tag res fourth written us ts total t_load t_tag t_res t_fourth t_select t_write cpu run_wall wall rss used md5"
field() {
  awk -F'\t' -v c="$1" -v p="$2" -v name="$3" -v cols="$COLUMNS" '
    BEGIN { n = split(cols, k, " "); for (i = 1; i <= n; i++) idx[k[i]] = i }
    $1 == c && $4 == p { v = $idx[name] }
    END { print (v == "" ? "-" : v) }' "$TSV"
}

# ---------------------------------------------------------------- series

# Whether PROGRAM may still run on a base of LINES lines, given its last run
# in the same series (LAST_LINES, LAST_STATUS, LAST_WALL) and its LIMIT.
# Prints the reason to skip, or nothing.
skip_reason() {
  local lines=$1 last_lines=$2 last_status=$3 last_wall=$4 limit=$5
  [ -n "$last_lines" ] || return 0
  case $last_status in
    timeout) echo "timed out at $last_lines lines"; return 0 ;;
    skipped) echo "skipped at $last_lines lines"; return 0 ;;
    ok) ;;
    *) return 0 ;;
  esac
  awk -v l="$lines" -v ll="$last_lines" -v w="$last_wall" -v lim="$limit" -v after="$SKIP_AFTER" '
    BEGIN {
      if (w == "-" || w + 0 <= after) exit
      p = w * (l / ll) ^ 2
      if (p > lim) printf "%.1f s at %d lines, ~%.0f s predicted (quadratic) > %d s limit\n", w, ll, p, lim
    }'
}

# run_case CASE BASE THRESHOLDS SERIES: the miner and the reference on BASE.
# Programs inside one SERIES are skipped by skip_reason.
declare -A LAST_LINES LAST_STATUS LAST_WALL
run_case() {
  local case=$1 base=$2 thr=$3 series=$4 lines prog limit dir reason
  lines=$(wc -l <"$base")
  for prog in miner reference; do
    limit=$MINER_TIMEOUT
    [ $prog = reference ] && limit=$REF_TIMEOUT
    dir=$WORK/runs/$case/$prog
    reason=$(skip_reason "$lines" "${LAST_LINES[$series/$prog]:-}" "${LAST_STATUS[$series/$prog]:-}" \
      "${LAST_WALL[$series/$prog]:-}" "$limit")
    if [ -n "$reason" ]; then
      rm -rf "$dir" && mkdir -p "$dir" && echo skipped >"$dir/status" && : >"$dir/stdout.txt" && : >"$dir/stderr.txt"
      echo "$case, $prog: not run ($reason)" >>"$NOTES"
      log "  $prog: skipped ($reason)"
    else
      log "  $prog on $case ($lines lines, $thr) ..."
      # shellcheck disable=SC2086
      run_program $prog "$dir" "$base" $thr "$limit"
      log "    $(cat "$dir/status"), $(time_figures "$dir/time.txt" | cut -f1) s"
    fi
    record "$case" "$lines" "$thr" "$prog" "$dir"
    LAST_LINES[$series/$prog]=$lines
    LAST_STATUS[$series/$prog]=$(cat "$dir/status")
    LAST_WALL[$series/$prog]=$(field "$case" "$prog" wall)
    [ "${LAST_WALL[$series/$prog]}" != "-" ] || LAST_WALL[$series/$prog]=$(field "$case" "$prog" run_wall)
  done
}

# ---------------------------------------------------------------- checks

# The timed driver must be the programs themselves: same output, same file.
check_timed_driver() {
  local base=$1 dir=$WORK/runs/driver-check mode prog
  for mode in miner reference; do
    prog=quadmine
    [ $mode = reference ] && prog=quadmine_reference
    rm -rf "$dir" && mkdir -p "$dir/program" "$dir/timed"
    (cd "$dir/program" && timeout 600 "$BUILD/$prog" "$base" 2 2 2 2 </dev/null >stdout.txt 2>&1)
    (cd "$dir/timed" && timeout 600 "$BUILD/quadmine_timed" "--$mode" "$base" 2 2 2 2 </dev/null >stdout.txt 2>/dev/null)
    # Timing lines differ from run to run; everything else must not.
    if cmp -s "$dir/program/quadri_concepts.txt" "$dir/timed/quadri_concepts.txt" &&
      diff -q <(grep -av 'secondes' "$dir/program/stdout.txt") <(grep -av 'secondes' "$dir/timed/stdout.txt") >/dev/null; then
      log "  quadmine_timed --$mode matches $prog"
    else
      echo "WARNING: quadmine_timed --$mode does not reproduce $prog on $(basename "$base"); the table may not describe $prog" >>"$NOTES"
      log "  WARNING: quadmine_timed --$mode differs from $prog"
    fi
  done
}

# Miner row verdict against the reference row of the same case.
verdict() {
  local case=$1 m r
  if [ "$(field "$case" miner status)" != ok ] || [ "$(field "$case" reference status)" != ok ]; then
    echo "-"
    return
  fi
  for name in loaded tag res fourth written; do
    m=$(field "$case" miner $name)
    r=$(field "$case" reference $name)
    [ "$m" = "$r" ] || { echo "NO: counts"; return; }
  done
  [ "$(field "$case" miner md5)" = "$(field "$case" reference md5)" ] || { echo "NO: file"; return; }
  echo same
}

# ---------------------------------------------------------------- report

print_table() {
  local cases=$1
  echo "| base | lines | minsupp | program | loaded | tag | res | 4th | written | US s | TS-US s | RS s | DS s | select s | Time s | CPU s | wall s | peak RSS MiB | speed-up | same result |"
  echo "|---|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  local case prog
  for case in $cases; do
    for prog in miner reference; do
      awk -F'\t' -v c="$case" -v p="$prog" -v cols="$COLUMNS" \
        -v rcpu="$(field "$case" reference cpu)" -v rused="$(field "$case" reference used)" -v rstatus="$(field "$case" reference status)" \
        -v mlimit="$MINER_TIMEOUT" -v rlimit="$REF_TIMEOUT" -v same="$(verdict "$case")" '
        BEGIN { n = split(cols, k, " "); for (i = 1; i <= n; i++) idx[k[i]] = i }
        function v(name) { return $idx[name] }
        function s(x) { return x == "-" ? "-" : sprintf("%.3f", x) }
        $1 == c && $4 == p {
          st = v("status")
          limit = (p == "miner" ? mlimit : rlimit)
          tsus = (v("ts") != "-" && v("us") != "-") ? s(v("ts") - v("us")) : "-"
          total = (st == "ok") ? s(v("total")) : (st == "timeout" ? "timeout" : st)
          cpu = (st == "ok") ? s(v("cpu")) : (st == "timeout" && v("used") != "-" ? sprintf(">%.0f", v("used")) : "-")
          wall = (st == "ok") ? s(v("run_wall")) : (st == "timeout" ? ">" limit : "-")
          rss = (v("rss") == "-" || st == "skipped") ? "-" : sprintf("%.1f", v("rss") / 1024)
          speed = "-"
          if (p == "miner" && st == "ok") {
            if (rstatus == "ok" && v("cpu") > 0) speed = sprintf("%.1f", rcpu / v("cpu"))
            else if (rstatus == "timeout" && rused != "-" && v("cpu") > 0) speed = sprintf(">%.1f", rused / v("cpu"))
          }
          verdict = (p == "miner") ? same : ""
          printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
            c, v("lines"), v("thr"), (p == "miner" ? "quadmine" : "reference"),
            v("loaded"), v("tag"), v("res"), v("fourth"), v("written"),
            s(v("us")), tsus, s(v("t_res")), s(v("t_fourth")), s(v("t_select")),
            total, cpu, wall, rss, speed, verdict
        }' "$TSV"
    done
  done
}

# Least-squares slope of log(time) on log(lines) over the generated series;
# time is the column NAME, less the column MINUS when given.
growth() {
  local prog=$1 name=$2 minus=${3:-} case
  for case in $GEN_CASES; do
    [ "$(field "$case" "$prog" status)" = ok ] || continue
    printf '%s %s %s\n' "$(field "$case" "$prog" lines)" "$(field "$case" "$prog" "$name")" \
      "$([ -n "$minus" ] && field "$case" "$prog" "$minus" || echo 0)"
  done | awk '
    { t = $2 - $3 }
    t > 0 { x = log($1); y = log(t); n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
    END {
      if (n < 2) { print "n/a (fewer than two completed runs)"; exit }
      printf "%.2f (%d sizes)\n", (n * sxy - sx * sy) / (n * sxx - sx * sx), n
    }'
}

loading_speed() {
  local case=$1 base=$2 label=$3 us
  [ "$(field "$case" miner status)" = ok ] || { echo "  $label: n/a (run did not complete)"; return; }
  us=$(field "$case" miner us)
  awk -v b="$(stat -c %s "$base")" -v us="$us" -v l="$label" -v lines="$(field "$case" miner lines)" '
    BEGIN {
      mb = b / 1e6
      if (us > 0) printf "  %s: %.1f MB, %d lines, US time %.3f s -> %.1f MB/s (%.2f M lines/s)\n", l, mb, lines, us, mb / us, lines / us / 1e6
      else printf "  %s: %.1f MB, US time below the clock resolution\n", l, mb
    }'
}

# ---------------------------------------------------------------- main

mkdir -p "$WORK/bases" "$WORK/runs" || die "cannot create $WORK"
: >"$TSV"
: >"$NOTES"
REPORT=$WORK/results.md

MACHINE=$(machine_info)
log "$MACHINE"
ensure_time
log "bench: building Release in $BUILD"
build

for f in curl-quads-small.txt curl-quads.txt; do
  [ -f "$DATA/$f" ] || die "real base $DATA/$f not found"
done

log "bench: generating bases in $WORK/bases"
GEN_CASES=""
for n in $SIZES; do
  base=$WORK/bases/gen-$n-seed$SEED.txt
  if ! { "$BUILD/generate_base" "$n" "$SEED" >"$base.tmp" && mv "$base.tmp" "$base"; }; then
    die "generate_base $n $SEED failed"
  fi
  GEN_CASES="$GEN_CASES gen-$n"
done
LOAD_BASE=$WORK/bases/flat-$LOAD_LINES.txt
if ! { "$BUILD/generate_base" --flat "$LOAD_LINES" >"$LOAD_BASE.tmp" && mv "$LOAD_BASE.tmp" "$LOAD_BASE"; }; then
  die "generate_base --flat $LOAD_LINES failed"
fi

log "bench: checking the timed driver against the programs"
check_timed_driver "$DATA/curl-quads-small.txt"

THR_TAG=${THRESHOLDS// /}
for n in $SIZES; do
  log "bench: gen-$n"
  run_case "gen-$n" "$WORK/bases/gen-$n-seed$SEED.txt" "$THRESHOLDS" "gen-$THR_TAG"
done
log "bench: curl-small"
run_case curl-small "$DATA/curl-quads-small.txt" "$THRESHOLDS" "curl-$THR_TAG"
log "bench: curl"
run_case curl "$DATA/curl-quads.txt" "$THRESHOLDS" "curl-$THR_TAG"
log "bench: curl-small at 1 1 1 1"
run_case curl-small-1111 "$DATA/curl-quads-small.txt" "1 1 1 1" "curl-1111"
log "bench: curl at 2 1 1 1"
run_case curl-2111 "$DATA/curl-quads.txt" "2 1 1 1" "curl-2111"
BLOCK_BASE=$WORK/bases/block-$BLOCK_RUNS.txt
if ! { "$BUILD/generate_base" --block "$BLOCK_RUNS" "$SEED" >"$BLOCK_BASE.tmp" && mv "$BLOCK_BASE.tmp" "$BLOCK_BASE"; }; then
  die "generate_base --block $BLOCK_RUNS failed"
fi
log "bench: one block of $BLOCK_RUNS two-user runs at 2 1 1 1"
run_case "block-$BLOCK_RUNS" "$BLOCK_BASE" "2 1 1 1" block
log "bench: loading speed"
run_case "flat-$LOAD_LINES" "$LOAD_BASE" "$THRESHOLDS" flat

BIGGEST=${GEN_CASES##* }
{
  echo "## Machine"
  echo
  echo '```'
  echo "$MACHINE"
  echo "load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at end"
  echo '```'
  echo
  echo "## Results (minsupp = U T R D; times in seconds; generated bases use seed $SEED)"
  echo
  print_table "$GEN_CASES curl-small curl curl-small-1111 curl-2111 block-$BLOCK_RUNS flat-$LOAD_LINES"
  echo
  echo "## Loading speed (miner; bases read from the page cache)"
  echo
  loading_speed "flat-$LOAD_LINES" "$LOAD_BASE" "single-line runs, nothing to mine"
  loading_speed "$BIGGEST" "$WORK/bases/gen-${BIGGEST#gen-}-seed$SEED.txt" "largest generated base"
  loading_speed curl "$DATA/curl-quads.txt" "curl-quads.txt"
  echo
  echo "## Growth exponent over the generated series (time ~ lines^k)"
  echo
  echo "  quadmine   Time (load + phases):       k = $(growth miner total)"
  echo "  quadmine   Time - US (phases only):     k = $(growth miner total us)"
  echo "  quadmine   CPU (whole run with select): k = $(growth miner cpu)"
  echo "  reference  Time (load + phases):       k = $(growth reference total)"
  echo "  reference  Time - US (phases only):     k = $(growth reference total us)"
  echo "  reference  CPU (whole run with select): k = $(growth reference cpu)"
  if [ -s "$NOTES" ]; then
    echo
    echo "## Notes"
    echo
    sed 's/^/  /' "$NOTES"
  fi
} >"$REPORT"

cat "$REPORT"
log "bench: report in $REPORT, raw numbers in $TSV, run directories in $WORK/runs"
