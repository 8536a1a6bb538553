# `cpack -G DEB` in a build directory makes hitcove_<version>_<arch>.deb from
# the install rules. The package's dependencies are computed from the
# executables by dpkg-shlibdeps, so they name the libc and libstdc++ the
# build really links against and the libraries it uses at run time
# (zlib1g, libmaxminddb0, libre2-9, libpsl5, libnettle8: .ci/package checks
# that the last two are named).
set(CPACK_PACKAGE_NAME hitcove)
set(CPACK_PACKAGE_VENDOR "Hitcove developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Hitcove publishes the visit statistics of a personal home page on a shared web\n"
    "server. Each run reads what the web server appended to its access logs since\n"
    "the previous run, counts the requests for the home page per visiting site and\n"
    "per day (and for up to 16 watched pages), keeps the counts in a small database\n"
    "file and writes a static HTML page. It is meant to run from cron or from the\n"
    "systemd user timer that comes with it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Whoever builds the package for others puts their own name and address
# here; dpkg and lintian want "Name <address>", so anything else stops the
# configuration instead of making a package lintian rejects.
set(HITCOVE_MAINTAINER "Hitcove maintainers <maintainers@hitcove.example.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
if(NOT HITCOVE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "HITCOVE_MAINTAINER is \"${HITCOVE_MAINTAINER}\"; it has to be Name <address>")
endif()
set(CPACK_PACKAGE_CONTACT "${HITCOVE_MAINTAINER}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HITCOVE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${HITCOVE_HOME_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# packaging/stage.cmake finishes the staged tree: it checks that the
# changelog's newest entry is this version and strips what CPack's strip
# leaves in the executables. The CPACK_HITCOVE_ variables carry what it needs
# into cpack, which sees only CPACK_ variables.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/stage.cmake)
set(CPACK_HITCOVE_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
set(CPACK_HITCOVE_STRIP ${CMAKE_STRIP})

include(CPack)
