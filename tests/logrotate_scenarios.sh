#!/usr/bin/env bash
# Hitcove against the real logrotate: in a scratch directory, logs are
# written, rotated with `logrotate -f -s STATE CONF` (configurations written
# here) and read by the built hitcove between the rotations, with traffic
# before and after each rotation and between the runs. At the end of each
# scenario Hitcove's counts per site (read with hitcove-dump from the
# database) are compared with the home-page requests of every line written.
#
#   bash tests/logrotate_scenarios.sh [build directory]   (default: build/default)
#
# Scenarios: create (rename) with both names listed in either order,
# copytruncate, compress with delaycompress over several rotations (listing
# access.log.3.gz access.log.2.gz access.log.1 access.log, as a Debian user
# lists them), a run while logrotate writes the compressed log, runs
# delayed until the new log has grown past the old one's position, and a
# list of access.log alone fixed as the run after a rotation tells. Prints one table; exits 1 on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
export LC_ALL=C TZ=UTC

. tools/packages.sh
. tools/jobs.sh
need_packages logrotate logrotate gzip gzip "${HITCOVE_BUILD_NEEDS[@]}"

if [ ! -x "$build/hitcove" ] || [ ! -x "$build/hitcove-dump" ]; then
  if [ "$build" = build/default ]; then
    need_packages "${HITCOVE_TEST_NEEDS[@]}"
    cmake --preset default >/dev/null
    cmake --build --preset default --target hitcove hitcove-dump >/dev/null
  else
    echo "logrotate_scenarios: $build/hitcove or $build/hitcove-dump is missing; build them first" >&2
    exit 2
  fi
fi
bin=$(realpath "$build/hitcove")
dump=$(realpath "$build/hitcove-dump")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

say() { printf 'logrotate_scenarios: %s\n' "$*" >&2; }

# The traffic's clock: every line one second after the one before, ending
# well before now, so that no line is ever in the run's future.
clock=$(($(date +%s) - 6 * 3600))
line_no=0

# traffic N: N lines appended to the scenario's access.log (and to the
# record of every line written). Three of four request the home page; the
# others jdoe's CV (a page not watched here) or another user's home page.
traffic() {
  local n=$1 i host path stamp
  for ((i = 0; i < n; i++)); do
    line_no=$((line_no + 1))
    clock=$((clock + 1))
    host="h$(((line_no * 7 + line_no / 5) % 23)).example.de"
    case $((line_no % 8)) in
      3) path=/~jdoe/cv.html ;;
      6) path=/~other/ ;;
      *) path=/~jdoe/ ;;
    esac
    printf -v stamp '%(%d/%b/%Y:%H:%M:%S)T' "$clock"
    printf '%s - - [%s +0000] "GET %s HTTP/1.1" 200 512 "-" "Mozilla/5.0 (X11; Linux x86_64)"\n' \
      "$host" "$stamp" "$path" | tee -a "$dir/written.txt" >>"$dir/logs/access.log"
  done
}

# setup NAME LOGS... and the logrotate directives (one argument each after --).
setup() {
  dir="$scratch/$1"
  shift
  mkdir -p "$dir/logs" "$dir/work" "$dir/html"
  : >"$dir/logs/access.log"
  : >"$dir/written.txt"
  local logs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    logs+=("$1")
    shift
  done
  shift
  cat >"$dir/work/hitcove.cfg" <<CFG
WWW_LOG_DIRECTORY: "$dir/logs"
WORK_DIRECTORY: "$dir/work"
HTML_DIRECTORY: "$dir/html"
WWW_LOG_LIST: ${logs[*]}
WWW_LOG_TYPE: default
USER_ID: jdoe
OUTPUT_HTML: stats.html
CFG
  {
    echo "$dir/logs/access.log {"
    echo "  rotate 10"
    echo "  missingok"
    local directive
    for directive in "$@"; do echo "  $directive"; done
    echo "}"
  } >"$dir/logrotate.conf"
  runs=0
}

rotate() { logrotate -f -s "$dir/logrotate.state" "$dir/logrotate.conf"; }

# A run of hitcove; any failure, or a warning other than a listed log that
# the rotations have not made yet, stops the script.
run() {
  runs=$((runs + 1))
  if ! (cd "$dir/work" && "$bin" >"$dir/run.out" 2>"$dir/run.err"); then
    say "$name: run $runs failed:"
    cat "$dir/run.out" "$dir/run.err" >&2
    exit 1
  fi
  if grep -v -e ': No such file or directory; not read$' "$dir/run.err" >&2; then
    say "$name: run $runs warned (above)"
    exit 1
  fi
}

# A run after a rotation that the list misses: it must say so in one line
# and name the list that reads the generation, which then replaces the
# configuration's, as the owner would do.
run_told() {
  runs=$((runs + 1))
  if ! (cd "$dir/work" && "$bin" >"$dir/run.out" 2>"$dir/run.err"); then
    say "$name: run $runs failed:"
    cat "$dir/run.out" "$dir/run.err" >&2
    exit 1
  fi
  local list
  list=$(sed -n 's/^hitcove: .* was rotated; .*, which WWW_LOG_LIST does not name, .*: WWW_LOG_LIST: //p' \
    "$dir/run.err")
  if [ -z "$list" ] || [ "$(wc -l <"$dir/run.err")" -ne 1 ]; then
    cat "$dir/run.err" >&2
    say "$name: run $runs did not name the generation the list misses (above)"
    exit 1
  fi
  sed -i "s|^WWW_LOG_LIST: .*|WWW_LOG_LIST: $list|" "$dir/work/hitcove.cfg"
}

# Per site: the home-page requests written, and what the database holds.
written_counts() {
  grep -F '"GET /~jdoe/ HTTP' "$dir/written.txt" | cut -d' ' -f1 | sort | uniq -c |
    awk '{print $2, $1}'
}
hitcove_counts() {
  "$dump" "$dir/work/hitcove.db" |
    awk '/^visitors \(/ {on = 1; next}
         on && /^  total:/ {on = 0}
         on && /^  [0-9]+  "/ {host = $2; gsub(/"/, "", host); next}
         on && /^      [0-9][0-9][0-9][0-9]-/ {count[host] += $3}
         END {for (h in count) print h, count[h]}' | sort
}

failed=0
rows=()
# compare: one row per scenario, and the sites that differ.
compare() {
  local expected got sites diff
  expected=$(written_counts)
  got=$(hitcove_counts)
  sites=$(printf '%s\n' "$expected" | grep -c . || true)
  local want_total got_total
  want_total=$(printf '%s\n' "$expected" | awk '{s += $2} END {print s + 0}')
  got_total=$(printf '%s\n' "$got" | awk '{s += $2} END {print s + 0}')
  if [ "$expected" = "$got" ]; then
    rows+=("$(printf '%-48s %5d %6d %9d %9d  %s' "$name" "$runs" "$sites" "$want_total" "$got_total" ok)")
  else
    failed=1
    rows+=("$(printf '%-48s %5d %6d %9d %9d  %s' "$name" "$runs" "$sites" "$want_total" "$got_total" DIFFERS)")
    diff=$(join -a1 -a2 -e0 -o 0,1.2,2.2 <(printf '%s\n' "$expected") <(printf '%s\n' "$got") |
      awk '$2 != $3 {printf "      %-24s expected %5d  hitcove %5d\n", $1, $2, $3}')
    rows+=("$diff")
  fi
}

name="create, rotated log listed first"
setup create-first access.log.1 access.log -- create
traffic 40; run
for cycle in 1 2 3 4; do
  traffic 25; rotate; traffic 20; run; traffic 10; run
done
compare

name="create, rotated log listed last"
setup create-last access.log access.log.1 -- create
traffic 40; run
for cycle in 1 2 3 4; do
  traffic 25; rotate; traffic 20; run; traffic 10; run
done
compare

name="copytruncate"
setup copytruncate access.log.1 access.log -- copytruncate
traffic 40; run
for cycle in 1 2 3 4; do
  traffic 25; rotate; traffic 20; run; traffic 10; run
done
compare

name="compress, delaycompress, rotations in a row"
setup compress access.log.3.gz access.log.2.gz access.log.1 access.log -- create compress delaycompress
traffic 40; run
traffic 20; rotate; traffic 20; run
# Two and three rotations between runs, with traffic between them.
traffic 20; rotate; traffic 15; rotate; traffic 15; run
traffic 10; rotate; traffic 10; rotate; traffic 10; rotate; traffic 10; run
traffic 10; run
traffic 10; rotate; run
compare

# logrotate writes the compressed log under its final name: a compressor
# that stops halfway lets a run find it half written. (With delaycompress it
# writes access.log.1.gz, which is not listed, and renames it when done;
# compress alone writes access.log.1.gz where it is read.) While the file
# "armed" exists, the compressor stops at a gate: it says through the FIFO
# "halfway" that its first 1500 bytes are written, and goes on only when the
# script has made its run and writes to the FIFO "resume".
name="compress at once, a run while it is written"
setup compress-slow access.log.2.gz access.log.1.gz access.log -- create compress \
  "compresscmd $scratch/compress-slow/slow-gzip"
cat >"$dir/slow-gzip" <<'SH'
#!/bin/sh
# gzip; when armed, stopped at the gate after the first 1500 bytes of its output.
gate=$(dirname "$0")
[ -e "$gate/armed" ] || exec gzip "$@"
out=$(mktemp)
gzip "$@" >"$out"
head -c 1500 "$out"
echo halfway >"$gate/halfway"
read -r _ <"$gate/resume"
tail -c +1501 "$out"
rm -f "$out"
SH
chmod +x "$dir/slow-gzip"
mkfifo "$dir/halfway" "$dir/resume"
# Opened for reading and writing, a FIFO opens without waiting for the other
# side, so a compressor that never comes to the gate fails the script after
# a minute instead of hanging it.
exec {halfway}<>"$dir/halfway" {resume}<>"$dir/resume"
traffic 20; run
traffic 20; rotate; traffic 400; run
# A rotation whose compression of the 410 lines stops halfway.
: >"$dir/armed"
traffic 10; rotate & rotating=$!
# On failure the gate is opened first, so that no compressor is left waiting.
if ! read -r -t 60 -u "$halfway" _; then
  echo resume >&"$resume"
  say "$name: the compressor did not reach its gate"
  exit 1
fi
half=$(stat -c %s "$dir/logs/access.log.1.gz")
if [ "$half" -ne 1500 ]; then
  echo resume >&"$resume"
  say "$name: access.log.1.gz holds $half bytes at the gate, not 1500"
  exit 1
fi
traffic 10; run
echo resume >&"$resume"
wait "$rotating"
rm "$dir/armed"
exec {halfway}>&- {resume}>&-
traffic 10; run
traffic 10; run
compare

name="create, run delayed past the old position"
setup delayed-create access.log.1 access.log -- create
traffic 30; run
for cycle in 1 2 3; do
  traffic 10; rotate; traffic $((60 * cycle)); run
done
compare

name="copytruncate, run delayed past the old position"
setup delayed-copytruncate access.log.1 access.log -- copytruncate
traffic 30; run
for cycle in 1 2 3; do
  traffic 10; rotate; traffic $((60 * cycle)); run
done
compare

# Only access.log listed: the run after the rotation names the generation
# that holds the lines it missed; with the list it suggests, they are
# counted once, and the rotations after it are read as usual.
for directives in create copytruncate "create compress" "create dateext compress"; do
  name="only access.log listed: $directives"
  setup "missed-${directives// /-}" access.log -- $directives
  traffic 40; run
  traffic 25; rotate; traffic 20; run_told
  traffic 10; run
  case $directives in
    *dateext*) ;;  # one dated name a day
    *) traffic 25; rotate; traffic 20; run ;;
  esac
  compare
done

echo
echo "Hitcove against logrotate $(logrotate --version 2>&1 | head -n 1 | awk '{print $2}'): home-page requests per scenario"
printf '%-48s %5s %6s %9s %9s\n' scenario runs sites expected hitcove
printf '%s\n' "${rows[@]}"
if [ "$failed" -ne 0 ]; then
  echo "logrotate_scenarios: Hitcove's counts differ from the lines written (sites listed above)"
  exit 1
fi
echo "logrotate_scenarios: every site's count equals the lines written"
