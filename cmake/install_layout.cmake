# The installed layout as the binary sees it (generated/install_layout.h):
# an installed binary finds the installed share folder beside it, wherever
# the tree was installed (under a DESTDIR too), and takes the data folder
# below. Included before the layers are built; the install rules are in
# install.cmake.
include(GNUInstallDirs)
set(ANTICHESS_STATE_DIR "/var/lib/antichess" CACHE PATH
    "The installed server's data folder")
file(RELATIVE_PATH ANTICHESS_SHARE_FROM_BIN
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/antichess)
configure_file(${CMAKE_SOURCE_DIR}/cmake/install_layout.h.in
               ${CMAKE_BINARY_DIR}/generated/install_layout.h)
