# What the tests need besides the compiler, looked for when the build is
# configured with HITCOVE_BUILD_TESTS, so that a missing one is named, with the
# Debian package that brings it, before anything is built; not as a link
# error, or as end-to-end tests that all fail at their first run.
# `bash tools/quickstart.sh test` installs all of them.

set(HITCOVE_NO_TESTS_HINT "or configure with -DHITCOVE_BUILD_TESTS=OFF")

find_package(GTest)
if(NOT GTest_FOUND)
  message(FATAL_ERROR "GoogleTest is missing: install Debian's libgtest-dev "
                      "(apt-get install libgtest-dev), ${HITCOVE_NO_TESTS_HINT}")
endif()

# The end-to-end tests run the real program under libfaketime's frozen clock;
# Debian's faketime brings the library with the program.
find_program(HITCOVE_FAKETIME faketime)
if(NOT HITCOVE_FAKETIME)
  message(FATAL_ERROR "faketime is missing: the end-to-end tests run the program under "
                      "libfaketime; install Debian's faketime (apt-get install faketime), "
                      "${HITCOVE_NO_TESTS_HINT}")
endif()

# The manual-page lint tests (man_lint, hitcove_dump_man_lint) check with
# mandoc and with man's groff warnings. Without them those tests are skipped
# and everything else still runs.
find_program(HITCOVE_MANDOC mandoc)
if(NOT HITCOVE_MANDOC)
  message(WARNING "mandoc is missing: the manual-page lint tests will be skipped; "
                  "install Debian's mandoc (apt-get install mandoc)")
endif()
find_program(HITCOVE_MAN man)
if(NOT HITCOVE_MAN)
  message(WARNING "man is missing: the manual-page lint test man_lint will be skipped; "
                  "install Debian's man-db (apt-get install man-db)")
endif()
