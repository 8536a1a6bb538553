# What `cmake --install` puts where, below CMAKE_INSTALL_PREFIX. The two
# executables install themselves (run/, tools/); this adds the manual pages,
# the README, the JSON report's schema and the example working directory.
install(FILES man/hitcove.1 tools/hitcove-dump.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/hitcove.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md docs/hitcove.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
