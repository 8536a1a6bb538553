# Sourced by the scripts that build or test (tools/quickstart.sh, .ci/*,
# bench/, tests/*_scenarios.sh, tools/screenshots.sh): the one place that
# decides how many jobs a build and a test run take.
#
#   . tools/jobs.sh
#
# HITCOVE_JOBS when it is set, else the machine's cores (nproc). Exported
# as HITCOVE_JOBS and as CMake's and CTest's own variables,
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, so that the presets,
# which name no job count, and every `cmake --build` and `ctest` the script
# runs take it. A HITCOVE_JOBS that is no positive number fails the script.

if [ -z "${HITCOVE_JOBS:-}" ]; then
  HITCOVE_JOBS=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
fi
case $HITCOVE_JOBS in
  '' | *[!0-9]*) HITCOVE_JOBS_VALID=0 ;;
  *) HITCOVE_JOBS_VALID=$((10#$HITCOVE_JOBS > 0)) ;;
esac
if [ "$HITCOVE_JOBS_VALID" -ne 1 ]; then
  unset HITCOVE_JOBS_VALID
  echo "HITCOVE_JOBS=$HITCOVE_JOBS: the number of build and test jobs must be a positive number" >&2
  return 2
fi
unset HITCOVE_JOBS_VALID
HITCOVE_JOBS=$((10#$HITCOVE_JOBS))
export HITCOVE_JOBS
export CMAKE_BUILD_PARALLEL_LEVEL=$HITCOVE_JOBS
export CTEST_PARALLEL_LEVEL=$HITCOVE_JOBS
