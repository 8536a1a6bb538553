# Runs hitcove once on a fresh copy of the examples and says where the page is.
file(REMOVE_RECURSE "${RUN_DIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${RUN_DIR}")
file(MAKE_DIRECTORY "${RUN_DIR}/public_html")
execute_process(COMMAND "${HITCOVE}" WORKING_DIRECTORY "${RUN_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hitcove ended with status ${status}")
endif()
message("\nThe page is ${RUN_DIR}/public_html/stats.html")
