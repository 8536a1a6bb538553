#!/usr/bin/env bash
# Pictures of the page for the README: builds hitcove, writes a made-up log of
# a small home page over five months (tools/genpagelog.py: people and
# programs, IPv4 and IPv6 addresses and host names), runs hitcove on it with
# the example's configuration and ROBOTS: separated and PUBLISH_SITES: masked,
# the clock frozen at the end of the log, and photographs the pages with
# headless chromium into docs/: modern-desktop.png (1280 wide),
# modern-phone.png (360 wide) and classic-desktop.png.
#
# Usage: tools/screenshots.sh [build directory]   (default: build)
# Needs: cmake, a C++ compiler, python3, faketime, chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
build=${1:-build}
when="2026-12-22 16:32:02"

for tool in python3 faketime chromium; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target hitcove >/dev/null
hitcove=$(cd "$build" && pwd)/hitcove

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 tools/genpagelog.py --end "2026-12-22 16:30:00" --out "$scratch/access.log"

# runExample NAME [extra configuration line]: the page of one run on a copy of
# examples/ whose logs are the made-up one, cut in two as a rotation leaves it.
runExample() {
  local dir="$scratch/$1"
  cp -r examples "$dir"
  mkdir -p "$dir/public_html"
  local half=$(( $(wc -l <"$scratch/access.log") / 2 ))
  head -n "$half" "$scratch/access.log" >"$dir/logs/access.log.1"
  tail -n +"$((half + 1))" "$scratch/access.log" >"$dir/logs/access.log"
  printf '%s\n' "ROBOTS: separated" "PUBLISH_SITES: masked" >>"$dir/hitcove.cfg"
  if [ $# -ge 2 ]; then
    printf '%s\n' "$2" >>"$dir/hitcove.cfg"
    # The modern page has the title as its heading: the example's opening
    # fragment without its own.
    sed -i '/<H1>/d' "$dir/opening.html"
  fi
  # A frozen clock (faketime's absolute form) in UTC, as the tests run it.
  (cd "$dir" && TZ=UTC faketime -f "$when" "$hitcove" >/dev/null)
}

# shoot PAGE WIDTH HEIGHT PNG
shoot() {
  local profile
  profile=$(mktemp -d "$scratch/profile.XXXXXX")
  local sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
  timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --disable-quic "${sandbox[@]}" \
    --user-data-dir="$profile" --hide-scrollbars --window-size="$2,$3" \
    --screenshot="$4" "file://$1" >/dev/null 2>&1
  [ -s "$4" ] || { echo "screenshots: chromium wrote no $4" >&2; exit 1; }
  echo "screenshots: $4"
}

runExample classic
runExample modern "PAGE_STYLE: modern"
mkdir -p docs
shoot "$scratch/modern/stats.html" 1280 3200 "$PWD/docs/modern-desktop.png"
shoot "$scratch/modern/stats.html" 360 2400 "$PWD/docs/modern-phone.png"
shoot "$scratch/classic/stats.html" 1280 2000 "$PWD/docs/classic-desktop.png"
