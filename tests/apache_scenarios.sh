#!/usr/bin/env bash
# Hitcove against a real web server, by hand (CI does not run it): Debian's
# apache2 on 127.0.0.1:8089 with a ServerRoot and a configuration of its own
# in a scratch directory (mod_userdir, so that /~jdoe/ exists; mod_remoteip
# trusting 127.0.0.1 for X-Forwarded-For, so that the client chooses the
# address logged with %a). curl sends requests from many addresses while
# logrotate rotates the server's log (create with a graceful restart, and
# copytruncate, both with compress and delaycompress) and Hitcove runs in
# between; after the traffic stops, one last run. Then Hitcove's counts per
# site are compared with the server's own lines: the home-page requests
# ("GET /~jdoe/ HTTP") per address in every log file, compressed ones
# decompressed.
#
#   bash tests/apache_scenarios.sh [build directory]   (default: build/default)
#
# Needs root or sudo once to install apache2, logrotate and curl when they
# are missing; the server runs as the user who starts the script (as root it
# serves as www-data). Nothing of the system's own apache2 is used or
# touched. Exits 1 on any difference, printing a table.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
export LC_ALL=C
port=8089
seconds=${HITCOVE_APACHE_SECONDS:-3}   # of traffic between two steps

. tools/packages.sh
. tools/jobs.sh
need_packages /usr/sbin/apache2 apache2 logrotate logrotate curl curl gzip gzip
modules=/usr/lib/apache2/modules
for m in mpm_event userdir remoteip authz_core dir mime; do
  [ -e "$modules/mod_$m.so" ] || { echo "apache_scenarios: $modules/mod_$m.so is missing" >&2; exit 1; }
done

if [ ! -x "$build/hitcove" ] || [ ! -x "$build/hitcove-dump" ]; then
  if [ "$build" = build/default ]; then
    need_packages "${HITCOVE_BUILD_NEEDS[@]}" "${HITCOVE_TEST_NEEDS[@]}"
    cmake --preset default >/dev/null
    cmake --build --preset default --target hitcove hitcove-dump >/dev/null
  else
    echo "apache_scenarios: $build/hitcove or $build/hitcove-dump is missing; build them first" >&2
    exit 2
  fi
fi
bin=$(realpath "$build/hitcove")
dump=$(realpath "$build/hitcove-dump")

if curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null; then
  echo "apache_scenarios: something already answers on 127.0.0.1:$port" >&2
  exit 1
fi

scratch=$(mktemp -d)
# The server's children (www-data when started as root) must reach the pages.
chmod 755 "$scratch"
server_conf=
traffic_pid=
cleanup() {
  [ -z "$traffic_pid" ] || kill "$traffic_pid" 2>/dev/null || true
  [ -z "$server_conf" ] || /usr/sbin/apache2 -f "$server_conf" -k stop 2>/dev/null || true
  sleep 1
  rm -rf "$scratch"
}
trap cleanup EXIT

say() { printf 'apache_scenarios: %s\n' "$*" >&2; }

# start_server DIR: a server whose log is DIR/logs/access.log.
start_server() {
  local d=$1
  mkdir -p "$d/server" "$d/logs" "$d/home/jdoe/public_html" "$d/home/other/public_html" "$d/htdocs"
  echo '<p>home</p>' >"$d/home/jdoe/public_html/index.html"
  echo '<p>cv</p>' >"$d/home/jdoe/public_html/cv.html"
  echo '<p>other</p>' >"$d/home/other/public_html/index.html"
  echo '<p>server</p>' >"$d/htdocs/index.html"
  local user_lines=
  [ "$(id -u)" -ne 0 ] || user_lines=$'User www-data\nGroup www-data'
  server_conf="$d/server/httpd.conf"
  cat >"$server_conf" <<CONF
ServerRoot "$d/server"
ServerName 127.0.0.1
Listen 127.0.0.1:$port
PidFile "$d/server/httpd.pid"
Mutex file:$d/server default
$user_lines
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule dir_module $modules/mod_dir.so
LoadModule mime_module $modules/mod_mime.so
LoadModule userdir_module $modules/mod_userdir.so
LoadModule remoteip_module $modules/mod_remoteip.so
TypesConfig /etc/mime.types
DocumentRoot "$d/htdocs"
DirectoryIndex index.html
UserDir "$d/home/*/public_html"
<Directory "$d">
  Require all granted
</Directory>
RemoteIPHeader X-Forwarded-For
RemoteIPInternalProxy 127.0.0.1
ErrorLog "$d/server/error.log"
LogFormat "%a %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"" remoteip_combined
CustomLog "$d/logs/access.log" remoteip_combined
CONF
  /usr/sbin/apache2 -f "$server_conf" -k start
  local i
  for ((i = 0; i < 50; i++)); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  say "the server did not start:"
  cat "$d/server/error.log" >&2 || true
  exit 1
}

stop_server() {
  /usr/sbin/apache2 -f "$server_conf" -k stop
  local i
  for ((i = 0; i < 50; i++)); do
    [ -e "$dir/server/httpd.pid" ] || break
    sleep 0.1
  done
  server_conf=
}

# Requests from 1000 addresses in batches of 25 per curl process, until the
# file DIR/stop appears: the home page, jdoe's CV, another user's page and
# the server's own, some of each.
traffic_loop() {
  local d=$1 n=0 k args i addr path
  while [ ! -e "$d/stop" ]; do
    args=()
    for ((i = 0; i < 25; i++)); do
      n=$((n + 1))
      k=$(((n * 7919) % 1000))
      addr="10.0.$((k / 250)).$((k % 250 + 1))"
      case $((n % 6)) in
        1) path=/~jdoe/cv.html ;;
        4) path=/~other/ ;;
        5) path=/ ;;
        *) path=/~jdoe/ ;;
      esac
      [ $i -eq 0 ] || args+=(--next)
      args+=(-s -o /dev/null -H "X-Forwarded-For: $addr" "http://127.0.0.1:$port$path")
    done
    curl "${args[@]}" || true
  done
}

start_traffic() {
  rm -f "$dir/stop"
  traffic_loop "$dir" &
  traffic_pid=$!
}
stop_traffic() {
  touch "$dir/stop"
  wait "$traffic_pid" || true
  traffic_pid=
}

runs=0
run() {
  runs=$((runs + 1))
  if ! (cd "$dir/work" && "$bin" >"$dir/run.out" 2>"$dir/run.err"); then
    say "$name: run $runs failed:"
    cat "$dir/run.out" "$dir/run.err" >&2
    exit 1
  fi
  # A generation the rotations have not made yet is named; nothing else may be.
  if grep -v -e ': No such file or directory; not read$' "$dir/run.err" >&2; then
    say "$name: run $runs warned (above)"
    exit 1
  fi
}

rotate() { logrotate -f -s "$dir/logrotate.state" "$dir/logrotate.conf"; }

# setup NAME DIRECTIVES...: the scratch directory, Hitcove's configuration
# and the rotation's.
setup() {
  dir="$scratch/$1"
  shift
  mkdir -p "$dir/work" "$dir/html"
  cat >"$dir/work/hitcove.cfg" <<CFG
WWW_LOG_DIRECTORY: "$dir/logs"
WORK_DIRECTORY: "$dir/work"
HTML_DIRECTORY: "$dir/html"
WWW_LOG_LIST: access.log.3.gz access.log.2.gz access.log.1 access.log
WWW_LOG_TYPE: default
USER_ID: jdoe
OUTPUT_HTML: stats.html
CFG
  {
    echo "$dir/logs/access.log {"
    echo "  rotate 14"
    echo "  missingok"
    echo "  notifempty"
    local directive
    for directive in "$@"; do echo "  $directive"; done
    echo "}"
  } >"$dir/logrotate.conf"
  runs=0
}

# The server's own count: home-page requests per address in every log file.
server_counts() {
  local f
  for f in "$dir"/logs/access.log*; do
    case $f in
      *.gz) zcat -- "$f" ;;
      *) cat -- "$f" ;;
    esac
  done | grep -F '"GET /~jdoe/ HTTP' | cut -d' ' -f1 | sort | uniq -c | awk '{print $2, $1}' | sort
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
compare() {
  local expected got sites want_total got_total lines files
  expected=$(server_counts)
  got=$(hitcove_counts)
  sites=$(printf '%s\n' "$expected" | grep -c . || true)
  want_total=$(printf '%s\n' "$expected" | awk '{s += $2} END {print s + 0}')
  got_total=$(printf '%s\n' "$got" | awk '{s += $2} END {print s + 0}')
  files=$(find "$dir/logs" -name 'access.log*' | wc -l)
  lines=$(for f in "$dir"/logs/access.log*; do case $f in *.gz) zcat -- "$f" ;; *) cat -- "$f" ;; esac; done | wc -l)
  local verdict=ok
  [ "$expected" = "$got" ] || { verdict=DIFFERS; failed=1; }
  rows+=("$(printf '%-52s %5d %6d %8d %6d %9d %9d  %s' "$name" "$runs" "$files" "$lines" "$sites" "$want_total" "$got_total" "$verdict")")
  if [ "$verdict" != ok ]; then
    rows+=("$(join -a1 -a2 -e0 -o 0,1.2,2.2 <(printf '%s\n' "$expected") <(printf '%s\n' "$got") |
      awk '$2 != $3 {printf "      %-16s server %6d  hitcove %6d\n", $1, $2, $3}')")
  fi
}

# scenario NAME ROTATIONS DIRECTIVES...: traffic all along; Hitcove runs
# and rotations alternate, twice a rotation and then a run with no rotation
# between, and twice two rotations before a run.
scenario() {
  name=$1
  local slug=$2
  shift 2
  setup "$slug" "$@"
  start_server "$dir"
  start_traffic
  local step
  for step in run rotate run rotate run run rotate rotate run rotate run rotate rotate run; do
    sleep "$seconds"
    case $step in
      run) run ;;
      rotate) rotate ;;
    esac
  done
  sleep "$seconds"
  stop_traffic
  # Every request answered is logged; the server is stopped so that no
  # child still holds a line.
  stop_server
  run
  compare
  say "$name: done"
}

scenario "create + graceful restart, compress, delaycompress" create \
  create compress delaycompress sharedscripts \
  postrotate "  /usr/sbin/apache2 -f $scratch/create/server/httpd.conf -k graceful" endscript
scenario "copytruncate, compress, delaycompress" copytruncate \
  copytruncate compress delaycompress

echo
echo "Hitcove against apache2 $(dpkg-query -W -f='${Version}' apache2 2>/dev/null) and logrotate $(logrotate --version 2>&1 | head -n 1 | awk '{print $2}'):"
echo "home-page requests (\"GET /~jdoe/ HTTP\") per address, the server's log files against Hitcove"
printf '%-52s %5s %6s %8s %6s %9s %9s\n' scenario runs files lines sites server hitcove
printf '%s\n' "${rows[@]}"
if [ "$failed" -ne 0 ]; then
  echo "apache_scenarios: Hitcove's counts differ from the server's lines (addresses listed above)"
  exit 1
fi
echo "apache_scenarios: every address's count equals the server's lines"
