# What `cmake --install` puts where, below CMAKE_INSTALL_PREFIX. The two
# executables install themselves (run/, tools/); this adds the manual pages,
# the README, the JSON report's schema, the example working directory, the
# copyright and changelog a
# Debian package carries, and the systemd user units.

# Debian wants the manual pages and the changelog compressed. They are
# compressed into the build tree at build time (the sources stay plain text
# for the manual page lint) with gzip -9n, which keeps the file name and
# time out of the header so that the same sources give the same package.
find_program(HITCOVE_GZIP gzip REQUIRED)
set(hitcove_gz_dir ${CMAKE_CURRENT_BINARY_DIR}/gz)
set(hitcove_gz_files "")
foreach(pair IN ITEMS "man/hitcove.1|hitcove.1.gz"
                      "man/hitcove.cfg.5|hitcove.cfg.5.gz"
                      "man/hitcove-dump.1|hitcove-dump.1.gz"
                      "packaging/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 output)
  add_custom_command(OUTPUT ${hitcove_gz_dir}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${hitcove_gz_dir}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${HITCOVE_GZIP} -DSOURCE=${PROJECT_SOURCE_DIR}/${source}
            -DOUTPUT=${hitcove_gz_dir}/${output} -P ${PROJECT_SOURCE_DIR}/packaging/gzip.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/packaging/gzip.cmake
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND hitcove_gz_files ${hitcove_gz_dir}/${output})
endforeach()
add_custom_target(hitcove_gz_docs ALL DEPENDS ${hitcove_gz_files})

install(FILES ${hitcove_gz_dir}/hitcove.1.gz ${hitcove_gz_dir}/hitcove-dump.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${hitcove_gz_dir}/hitcove.cfg.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# A native package (its version has no Debian revision) keeps its changelog
# as changelog.gz. The copyright file is the machine-readable kind, with
# the text of LICENSE; its Source is the same home page as the package's.
install(FILES ${hitcove_gz_dir}/changelog.gz README.md docs/hitcove.schema.json
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(packaging/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${PROJECT_NAME})

# The examples are copied out and run. They go without git's bookkeeping and
# without what a run inside the source tree may have left there (the files
# examples/.gitignore names); public_html/ stays, empty, for the page's copy.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        PATTERN ".gitignore" EXCLUDE
        PATTERN ".gitkeep" EXCLUDE
        PATTERN "hitcove.db" EXCLUDE
        PATTERN "_hitcove.db" EXCLUDE
        PATTERN "hitcove.pid" EXCLUDE
        PATTERN "stats.html" EXCLUDE
        PATTERN "*.tmp" EXCLUDE)

# systemd reads user units from lib/systemd/user below /usr and /usr/local
# (and from /etc/systemd/user), never from a multiarch directory, so this is
# not CMAKE_INSTALL_LIBDIR, which is lib/<triplet> below /usr on Debian. A
# relative value is taken from CMAKE_INSTALL_PREFIX, as GNUInstallDirs' are.
set(HITCOVE_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE PATH
    "Directory of the systemd user units, relative to CMAKE_INSTALL_PREFIX unless absolute")
install(FILES packaging/systemd/hitcove.service packaging/systemd/hitcove.timer
              packaging/systemd/hitcove@.service packaging/systemd/hitcove@.timer
        DESTINATION ${HITCOVE_SYSTEMD_USER_UNIT_DIR})
