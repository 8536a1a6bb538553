#!/bin/sh
# Checks the manual pages with mandoc's linter and with groff's warnings (as
# man(1) runs it). Any message from either check fails the test.
#
# Usage: man_lint.sh [source directory]   (default: the directory above this
# script). Exits 0 when every page is clean, 1 on any warning, 77 when mandoc
# or man is not installed (for ctest's SKIP_RETURN_CODE).
set -u

src=${1:-$(dirname "$0")/..}
pages="$src/man/hitcove.1 $src/man/hitcove.cfg.5 $src/man/hitcove-dump.1"

for tool in mandoc man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "man_lint: $tool is not installed (apt-get install mandoc man-db)"
    exit 77
  fi
done

status=0
for page in $pages; do
  if [ ! -f "$page" ]; then
    echo "man_lint: $page is missing"
    status=1
    continue
  fi

  # mandoc reports style problems as well as errors; -W all shows them all.
  out=$(mandoc -T lint -W all "$page" 2>&1)
  if [ -n "$out" ]; then
    printf '%s\n' "$out"
    status=1
  fi

  # groff's warnings go to standard error; the rendered page is discarded.
  # A fixed width keeps the result the same on every terminal.
  out=$(MANWIDTH=80 LC_ALL=C man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$out" ]; then
    printf '%s: %s\n' "$page" "$out"
    status=1
  fi
done

[ "$status" -eq 0 ] && echo "man_lint: all pages clean"
exit "$status"
