#!/usr/bin/env bash
# The README's quick start, for a Debian machine that may have nothing but git:
#
#   bash tools/quickstart.sh example   build, and run hitcove on a fresh copy of examples/
#                                      with the clock at the README's example run
#   bash tools/quickstart.sh test      build, and run every test
#
# Installs what the build (and, for `example`, the fixed clock; for `test`,
# the tests) need when it is missing, saying what it installs, then runs the workflow preset a developer
# with everything installed runs by hand. .ci/run starts with the `test` form.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. tools/packages.sh
. tools/jobs.sh

case ${1:-} in
  example)
    need_packages "${HITCOVE_BUILD_NEEDS[@]}" "${HITCOVE_EXAMPLE_NEEDS[@]}"
    exec cmake --workflow --preset example
    ;;
  test)
    need_packages "${HITCOVE_BUILD_NEEDS[@]}" "${HITCOVE_TEST_NEEDS[@]}"
    exec cmake --workflow --preset default
    ;;
  *)
    echo "usage: bash tools/quickstart.sh example|test" >&2
    exit 2
    ;;
esac
