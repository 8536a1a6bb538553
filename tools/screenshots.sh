#!/usr/bin/env bash
# Pictures of the example's page for the README: builds hitcove, runs it on
# two fresh copies of examples/ (the classic page, and PAGE_STYLE: modern) with
# the clock at the README's example run, and photographs the pages with
# headless chromium into docs/: modern-desktop.png (1280 wide),
# modern-phone.png (360 wide) and classic-desktop.png.
#
# Usage: tools/screenshots.sh [build directory]   (default: build)
# Needs: cmake, a C++ compiler, faketime, chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
build=${1:-build}
when="2026-12-22 16:32:02"

for tool in faketime chromium; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target hitcove >/dev/null
hitcove=$(cd "$build" && pwd)/hitcove

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# runExample NAME [extra configuration line]: the page of one run on a copy.
runExample() {
  local dir="$scratch/$1"
  cp -r examples "$dir"
  mkdir -p "$dir/public_html"
  [ $# -lt 2 ] || printf '%s\n' "$2" >>"$dir/hitcove.cfg"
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
shoot "$scratch/modern/stats.html" 1280 2000 "$PWD/docs/modern-desktop.png"
shoot "$scratch/modern/stats.html" 360 2400 "$PWD/docs/modern-phone.png"
shoot "$scratch/classic/stats.html" 1280 2000 "$PWD/docs/classic-desktop.png"
