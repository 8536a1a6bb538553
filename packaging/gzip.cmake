# cmake -DGZIP=<gzip> -DSOURCE=<file> -DOUTPUT=<file.gz> -P gzip.cmake
#
# Compresses SOURCE into OUTPUT the way Debian's tools do, gzip -9n: best
# compression, and no file name or time in the header, so the same source
# always gives the same bytes and the package stays reproducible. The result
# is written beside OUTPUT and renamed into place, so a failed run never leaves
# a truncated OUTPUT that the build would take as up to date.
foreach(var GZIP SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gzip.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${GZIP}" -9n -c
                INPUT_FILE "${SOURCE}"
                OUTPUT_FILE "${OUTPUT}.tmp"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip.cmake: ${GZIP} -9n failed on ${SOURCE}: ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
