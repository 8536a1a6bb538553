# Runs hitcove once on a fresh copy of the examples and says where the page is.
#
# The run's figures depend on the day: the logs end on 22 December 2026, and
# "today" is what the clock says. Under libfaketime (Debian's faketime) the
# clock stands at the README's example run, in UTC, so that the run prints
# the README's figures on any day. Without faketime the run takes the real
# clock and says that its figures are of today.
set(example_clock "2026-12-22 16:32:02")

file(REMOVE_RECURSE "${RUN_DIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${RUN_DIR}")
file(MAKE_DIRECTORY "${RUN_DIR}/public_html")
if(FAKETIME)
  set(ENV{TZ} UTC)
  set(command "${FAKETIME}" -f "${example_clock}" "${HITCOVE}")
else()
  message("faketime is not installed (apt-get install faketime): the run takes today's clock, "
          "so its figures for today are not those of the README")
  set(command "${HITCOVE}")
endif()
execute_process(COMMAND ${command} WORKING_DIRECTORY "${RUN_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hitcove ended with status ${status}")
endif()

# Below the source directory (the presets build there) the path is given
# from it, where the quick start runs, so that the line is the same in every
# clone.
file(RELATIVE_PATH page "${SOURCE_DIR}" "${RUN_DIR}/public_html/stats.html")
if(page MATCHES "^\\.\\./")
  set(page "${RUN_DIR}/public_html/stats.html")
endif()
message("\nThe page is ${page}")
