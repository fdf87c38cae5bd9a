# Install rules and the Debian package (included at the end of
# CMakeLists.txt).
#
#   cmake --install build                       # under CMAKE_INSTALL_PREFIX
#   DESTDIR=/tmp/root cmake --install build --prefix /usr
#   make package (cd build && cpack -G DEB)     # antichess_VERSION_ARCH.deb
#
# With the prefix /usr (the package's) the files go where Debian keeps
# them: the binary in /usr/bin, the assets, the starting boards, the proxy's
# files and the alert rules in /usr/share/antichess, the systemd unit in
# /lib/systemd/system, the example settings in /etc/antichess; the data
# folder is /var/lib/antichess, made by the package's maintainer scripts
# (or the unit's StateDirectory). Under another prefix the unit goes to
# PREFIX/lib/systemd/system and the settings to PREFIX/etc/antichess.
# The places are worked out when installing, so one build makes both.
set(ANTICHESS_PACKAGE_MAINTAINER
    "Antichess maintainers <maintainers@antichess.example.org>" CACHE STRING
    "The Debian package's maintainer, name and address")

set(share ${CMAKE_INSTALL_DATADIR}/antichess)
install(TARGETS antichess RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${share}/assets
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/boards/initial.brd DESTINATION ${share}/boards)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/nginx.conf
              ${CMAKE_SOURCE_DIR}/deploy/antichess-locations.conf
              ${CMAKE_SOURCE_DIR}/deploy/shard_map.py
        DESTINATION ${share}/nginx)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/antichess-alerts.yml
        DESTINATION ${share}/prometheus)
install(FILES ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The unit, the example settings and logrotate's rule: their places follow
# the prefix given when installing (cmake --install --prefix).
install(CODE "set(ANTICHESS_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(ANTICHESS_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(ANTICHESS_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(ANTICHESS_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
set(ANTICHESS_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
set(ANTICHESS_VERSION \"${PROJECT_VERSION}\")
set(ANTICHESS_PACKAGE_MAINTAINER \"${ANTICHESS_PACKAGE_MAINTAINER}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_system.cmake)

# The package. It is made from the build's own binary (stripped), so
# `cpack` after the build compiles nothing again.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME antichess)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ANTICHESS_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web server on which people play antichess")
set(CPACK_PACKAGE_DESCRIPTION "A web server on which people play antichess, the chess variant in which
captures are compulsory and you win by running out of moves, in an
ordinary browser: against the computer or another person, with live
pages and classic ones that need no scripts.

The package installs the server, a systemd unit for each shard
(antichess@N), the proxy's configuration and Prometheus alert rules. It
makes the system user antichess and the data folder /var/lib/antichess;
it enables and starts nothing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nginx, redis-server, prometheus")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/deploy/debian/postinst
    ${CMAKE_SOURCE_DIR}/deploy/debian/prerm
    ${CMAKE_SOURCE_DIR}/deploy/debian/postrm
    ${CMAKE_SOURCE_DIR}/deploy/debian/conffiles)
include(CPack)

# The tests of the installed server (tests/deploy/): installed into a
# DESTDIR and run from elsewhere, the package and lintian, the unit
# (systemd-analyze; skipped where there is none), /metrics and the alert
# rules through promtool. They use the built binary as it is.
if(PYTHON3_EXECUTABLE)
  foreach(check install package unit metrics)
    add_test(NAME deploy_${check}
      COMMAND ${PYTHON3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/deploy/deploy_test.py
              ${check} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    set_tests_properties(deploy_${check} PROPERTIES TIMEOUT 180
                         SKIP_RETURN_CODE 77)
  endforeach()
endif()
find_program(PROMTOOL_EXECUTABLE promtool)
if(PROMTOOL_EXECUTABLE)
  add_test(NAME deploy_alert_rules
    COMMAND sh -c "\"$0\" check rules deploy/antichess-alerts.yml && \"$0\" test rules tests/deploy/alerts_test.yml"
            ${PROMTOOL_EXECUTABLE}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
else()
  add_test(NAME deploy_alert_rules
    COMMAND sh -c "echo 'promtool (Debian: prometheus) is not installed; make test installs it' >&2; exit 1")
endif()
