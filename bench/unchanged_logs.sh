#!/usr/bin/env bash
# The cost of a run when none of its 16 logs has grown: deciding where to
# read each log from must not read the logs (a compressed one must not be
# decompressed again). 12 plain logs and 4 compressed generations of
# bench/genlog.py lines are read once by a first run (not timed); then runs
# with nothing new are timed, beside a run over the same database with only
# an empty log listed (what loading, saving and the page cost alone) and
# the time cat and zcat take to read the logs' text once. The bytes each
# run reads, counted by strace, show that the logs are not read.
#
#   bench/unchanged_logs.sh [--lines N] [--runs N]
#
# --lines N  lines per log (default 200000, about 47 MB each)
# --runs N   timed runs per figure (default 9; the median is shown)
#
# Environment: HITCOVE_BIN=path measures that binary instead of building one
# in build-bench/. The logs are kept in bench/data/unchanged-N/.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LINES=200000
RUNS=9
while [ $# -gt 0 ]; do
  case $1 in
    --lines) LINES=${2:?--lines needs a number}; shift ;;
    --runs) RUNS=${2:?--runs needs a number}; shift ;;
    -h|--help) sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unchanged_logs: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
case $LINES$RUNS in *[!0-9]*) echo "unchanged_logs: --lines and --runs take numbers" >&2; exit 2 ;; esac
export LC_ALL=C TZ=UTC

say() { printf 'unchanged_logs: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

. "$ROOT/tools/packages.sh"
. "$ROOT/tools/jobs.sh"
needs=(python3 python3 gzip gzip strace strace)
[ -n "${HITCOVE_BIN:-}" ] || needs+=("${HITCOVE_BUILD_NEEDS[@]}")
need_packages "${needs[@]}" || die "what the benchmark needs is missing (see above)"

if [ -n "${HITCOVE_BIN:-}" ]; then
  HITCOVE=$(realpath "$HITCOVE_BIN")
  REVISION=$HITCOVE
else
  BUILD=$ROOT/build-bench
  gen=()
  command -v ninja >/dev/null && gen=(-G Ninja)
  say "building Hitcove (Release) in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DHITCOVE_BUILD_TESTS=OFF \
    >/dev/null || die "configuring the build failed"
  cmake --build "$BUILD" --target hitcove >/dev/null || die "the build failed"
  HITCOVE=$BUILD/hitcove
  REVISION=$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')
  git -C "$ROOT" diff --quiet HEAD -- 2>/dev/null || REVISION+=-modified
fi

DATA=$ROOT/bench/data/unchanged-$LINES
LOGS=$DATA/logs
mkdir -p "$LOGS"
PLAIN=()
COMPRESSED=()
for i in $(seq 0 11); do PLAIN+=("site$i.log"); done
for i in $(seq 12 15); do COMPRESSED+=("site$i.log.2.gz"); done
for i in $(seq 0 15); do
  if [ "$i" -lt 12 ]; then f=$LOGS/site$i.log; else f=$LOGS/site$i.log.2.gz; fi
  [ -s "$f" ] && continue
  say "writing $LINES lines to $f"
  python3 "$ROOT/bench/genlog.py" --user jdoe --lines "$LINES" --hosts 2000 \
    --offset $((i * LINES)) --span-lines $((16 * LINES)) --out "$f.tmp"
  if [ "$i" -ge 12 ]; then gzip -n -c "$f.tmp" >"$f.gz.tmp" && rm "$f.tmp" && mv "$f.gz.tmp" "$f"; else mv "$f.tmp" "$f"; fi
done

W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT

# config DIR LOGDIR LOGS...: a working directory whose configuration lists
# LOGS of LOGDIR.
config() {
  local d=$1 logdir=$2
  shift 2
  mkdir -p "$d"
  cat >"$d/hitcove.cfg" <<CFG
WWW_LOG_DIRECTORY: "$logdir"
WORK_DIRECTORY: "$d"
HTML_DIRECTORY: "$d"
WWW_LOG_LIST: $*
WWW_LOG_TYPE: default
USER_ID: jdoe
OUTPUT_HTML: stats.html
CFG
}

run_in() { (cd "$1" && "$HITCOVE" >"$W/out" 2>"$W/err") || { cat "$W/out" "$W/err" >&2; die "a run in $1 failed"; }; }

# median of the wall times of RUNS runs in DIR, in microseconds.
time_runs() {
  local d=$1 r t0 t1 times=()
  for ((r = 0; r < RUNS; r++)); do
    t0=${EPOCHREALTIME/./}
    run_in "$d"
    t1=${EPOCHREALTIME/./}
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

# Bytes a run in DIR reads, in all and from the logs, by strace.
read_bytes() {
  local d=$1
  (cd "$d" && strace -f -qq -e trace=openat,read,pread64 -o "$W/trace" "$HITCOVE" >/dev/null 2>&1) ||
    die "the traced run failed"
  awk -v logs="$LOGS/" '
    /openat\(/ { fd = $NF; path = $0; sub(/^[^"]*"/, "", path); sub(/".*$/, "", path);
                 if (fd + 0 >= 0) is_log[fd] = index(path, logs) == 1 }
    /(^| )(read|pread64)\(/ { n = $NF + 0; if (n > 0) { all += n; fd = $0; sub(/^[^(]*\(/, "", fd);
                 sub(/,.*$/, "", fd); if (is_log[fd]) logbytes += n } }
    END { printf "%d %d\n", all, logbytes }' "$W/trace"
}

sec() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

say "first run over the 16 logs (not timed)"
config "$W/all" "$LOGS" "${COMPRESSED[@]}" "${PLAIN[@]}"
run_in "$W/all"
FOUND=$(grep -o '[0-9]* found' "$W/out" | tail -1 | cut -d' ' -f1)
# The same database, with an empty log (not read at all) in place of the
# 16: loading, saving and the page alone.
mkdir -p "$W/none" "$W/empty"
: >"$W/empty/empty.log"
cp "$W/all/hitcove.db" "$W/none/"
config "$W/none" "$W/empty" empty.log
run_in "$W/none"

# The logs' bytes: on disk, and once decompressed.
DISK=$(cat "${PLAIN[@]/#/$LOGS/}" "${COMPRESSED[@]/#/$LOGS/}" | wc -c)
TEXT=$(cat "${PLAIN[@]/#/$LOGS/}" | wc -c)
TEXT=$((TEXT + $(zcat "${COMPRESSED[@]/#/$LOGS/}" | wc -c)))
cat "${PLAIN[@]/#/$LOGS/}" "${COMPRESSED[@]/#/$LOGS/}" >/dev/null  # into the page cache

say "timing $RUNS runs of each"
T_ALL=$(time_runs "$W/all")
grep -q '\.\.\.0 found' "$W/out" || die "the run over the unchanged logs read new lines"
T_NONE=$(time_runs "$W/none")
times=()
for ((r = 0; r < RUNS; r++)); do
  t0=${EPOCHREALTIME/./}
  cat "${PLAIN[@]/#/$LOGS/}" >/dev/null
  zcat "${COMPRESSED[@]/#/$LOGS/}" >/dev/null
  t1=${EPOCHREALTIME/./}
  times+=($((t1 - t0)))
done
T_CAT=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p")
read -r B_ALL B_ALL_LOGS < <(read_bytes "$W/all")
read -r B_NONE _ < <(read_bytes "$W/none")
DB=$(stat -c %s "$W/all/hitcove.db")

{
  echo
  echo "Hitcove: a run over 16 logs that have not grown ($REVISION), median of $RUNS runs"
  echo "  12 plain logs and 4 compressed ones, $LINES lines each: $(mb "$DISK") MB on disk, $(mb "$TEXT") MB of text;"
  echo "  the first run read $FOUND lines; the database is $(mb "$DB") MB"
  printf '  %-52s %9s %14s %14s\n' "" "wall s" "bytes read" "from the logs"
  printf '  %-52s %9s %14s %14s\n' "run over the 16 unchanged logs" "$(sec "$T_ALL")" "$B_ALL" "$B_ALL_LOGS"
  printf '  %-52s %9s %14s %14s\n' "run with an empty log instead, same database" "$(sec "$T_NONE")" "$B_NONE" "-"
  printf '  %-52s %9s %14s %14s\n' "cat and zcat of the 16 logs" "$(sec "$T_CAT")" "$TEXT" "$TEXT"
  awk -v a="$T_ALL" -v n="$T_NONE" 'BEGIN { printf "  the 16 logs add %.1f ms to a run\n", (a - n) / 1000 }'
} | tee "$DATA/table.txt"
