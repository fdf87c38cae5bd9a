# Run by `cmake --install` (see install.cmake): installs the files whose
# places depend on the prefix given when installing. With the prefix /usr:
# the unit in /lib/systemd/system, the settings in /etc; else under the
# prefix. The unit names the installed binary and share folder.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir /lib/systemd/system)
  set(etc_dir /etc)
else()
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  set(etc_dir ${CMAKE_INSTALL_PREFIX}/etc)
endif()
set(bin_dir ${ANTICHESS_BINDIR})
if(NOT IS_ABSOLUTE "${bin_dir}")
  set(bin_dir ${CMAKE_INSTALL_PREFIX}/${bin_dir})
endif()
set(share_dir ${ANTICHESS_DATADIR})
if(NOT IS_ABSOLUTE "${share_dir}")
  set(share_dir ${CMAKE_INSTALL_PREFIX}/${share_dir})
endif()
set(share_dir ${share_dir}/antichess)

# A folder of this run's own: installs may run side by side (the tests').
string(RANDOM LENGTH 12 run)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/antichess-install-${run})
file(MAKE_DIRECTORY ${staged})
file(READ ${ANTICHESS_SOURCE_DIR}/deploy/antichess@.service unit)
string(REPLACE "/usr/bin/antichess" "${bin_dir}/antichess" unit "${unit}")
string(REPLACE "/usr/share/antichess" "${share_dir}" unit "${unit}")
string(REPLACE "/etc/antichess" "${etc_dir}/antichess" unit "${unit}")
file(WRITE ${staged}/antichess@.service "${unit}")

file(INSTALL ${staged}/antichess@.service DESTINATION ${unit_dir}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${ANTICHESS_SOURCE_DIR}/deploy/common.env.example
             ${ANTICHESS_SOURCE_DIR}/deploy/shard-0.env.example
     DESTINATION ${etc_dir}/antichess
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL ${ANTICHESS_SOURCE_DIR}/deploy/logrotate.conf
     DESTINATION ${etc_dir}/logrotate.d
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     RENAME antichess)

# The package's own documents: the copyright and the changelog,
# compressed as Debian keeps them.
set(doc_dir ${ANTICHESS_DOCDIR})
if(NOT IS_ABSOLUTE "${doc_dir}")
  set(doc_dir ${CMAKE_INSTALL_PREFIX}/${doc_dir})
endif()
file(READ ${ANTICHESS_SOURCE_DIR}/deploy/debian/changelog changelog)
string(CONFIGURE "${changelog}" changelog @ONLY)
file(WRITE ${staged}/changelog "${changelog}")
execute_process(COMMAND gzip -9nf ${staged}/changelog RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
file(INSTALL ${staged}/changelog.gz ${ANTICHESS_SOURCE_DIR}/deploy/debian/copyright
     DESTINATION ${doc_dir}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The manual page, compressed.
set(man_dir ${ANTICHESS_MANDIR})
if(NOT IS_ABSOLUTE "${man_dir}")
  set(man_dir ${CMAKE_INSTALL_PREFIX}/${man_dir})
endif()
file(COPY ${ANTICHESS_SOURCE_DIR}/deploy/antichess.1 DESTINATION ${staged})
execute_process(COMMAND gzip -9nf ${staged}/antichess.1 RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
file(INSTALL ${staged}/antichess.1.gz DESTINATION ${man_dir}/man1
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(REMOVE_RECURSE ${staged})
