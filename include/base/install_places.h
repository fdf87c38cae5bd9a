// Where the server finds its files: the folder served under /assets/ and
// the data folder (board files, games/). Both are settings read at start
// (ANTICHESS_ASSET_DIR, ANTICHESS_DATA_DIR). Unset, an installed binary
// (one whose folder has the installed share folder beside it, as
// `cmake --install` and the package lay them out: bin/ and
// share/antichess/assets/) takes the installed assets and the system's
// data folder (/var/lib/antichess); a binary in its build folder takes
// the source tree's assets and its working directory.
#ifndef ANTICHESS_INSTALL_PLACES_H
#define ANTICHESS_INSTALL_PLACES_H

#include <string>

struct install_places {
  bool installed = false;  // the binary runs from an installed layout
  std::string assets;      // the folder served under /assets/
  std::string data;        // the data folder; empty: the working directory
  // What each is, for the settings in force: "(the installed assets)", ...
  std::string assets_origin;
  std::string data_origin;
};

// The places in force for the running binary and its environment.
install_places find_install_places();

// The same for a binary at executable (a path), for tests.
install_places install_places_for(const std::string& executable);

#endif
