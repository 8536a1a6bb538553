# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree, after the
# install rules and before the .deb is put together.
#
# The changelog's newest entry has to name the version being packaged: a
# package whose changelog.gz stops at an older version tells its users
# nothing about what they are installing.
file(STRINGS "${CPACK_HITCOVE_CHANGELOG}" first LIMIT_COUNT 1)
if(NOT first MATCHES "^${CPACK_PACKAGE_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "${CPACK_HITCOVE_CHANGELOG}: the first line is not a Debian changelog entry: ${first}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "${CPACK_HITCOVE_CHANGELOG}: the newest entry is ${CMAKE_MATCH_1}, the package "
                      "is ${CPACK_PACKAGE_VERSION}; add an entry for ${CPACK_PACKAGE_VERSION}")
endif()

# CPACK_STRIP_FILES runs a plain strip, which keeps the .comment section
# (the compiler's version string) and .note. Debian's dh_strip removes both,
# and lintian expects them gone. Every ELF file of the staged tree gets the
# same treatment here.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_HITCOVE_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "stage.cmake: ${CPACK_HITCOVE_STRIP} failed on ${file}: ${status}")
    endif()
  endif()
endforeach()
