/*
 * Decides where the server's assets and data are, and notes where each choice came from.
 * find_install_places gets the running executable's path and install_places_for derives the rest:
 * an environment variable wins, then the installed layout, then the build's assets or the working
 * directory. An installation is recognised by an assets folder at a fixed place relative to the
 * executable's folder.
 */
#include "install_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "config.h"
#include "install_layout.h"
#include "settings.h"

namespace {

bool is_folder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "/usr/bin/x" gives "/usr/bin", "/x" gives "/", and a bare "x" gives ".".
std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// path without "x/.." pairs and "." steps (the folders need not exist).
std::string tidy(const std::string& path) {
  // Works on the text alone, without resolving symbolic links: "/usr/bin/../share" grows to
  // "/usr/bin", is cut to "/usr" and ends as "/usr/share". A ".." at the root is dropped.
  std::string out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string step = path.substr(at, slash - at);
    at = slash + 1;
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      size_t cut = out.rfind('/');
      if (cut != std::string::npos) out.erase(cut);
      continue;
    }
    out += "/" + step;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

install_places install_places_for(const std::string& executable) {
  install_places places;
  std::string share =
      tidy(folder_of(executable) + "/" + ANTICHESS_SHARE_FROM_BIN);
  // tidy returns a path from the root even for a relative one, so without the test for a leading
  // slash a relative executable would be looked up in the wrong folder.
  places.installed = executable.size() > 0 && executable[0] == '/' &&
                     is_folder(share + "/assets");
  std::string assets = env_text("ANTICHESS_ASSET_DIR");
  if (!assets.empty()) {
    places.assets = assets;
    places.assets_origin = "ANTICHESS_ASSET_DIR";
  } else if (places.installed) {
    places.assets = share + "/assets";
    places.assets_origin = "the installed assets";
  } else {
    places.assets = ANTICHESS_ASSET_DIR;
    places.assets_origin = "the build's assets";
  }
  std::string data = env_text("ANTICHESS_DATA_DIR");
  if (!data.empty()) {
    places.data = data;
    places.data_origin = "ANTICHESS_DATA_DIR";
  } else if (places.installed) {
    places.data = ANTICHESS_STATE_DIR;
    places.data_origin = "the installed server's";
  } else {
    places.data_origin = "the working directory";
  }
  return places;
}

install_places find_install_places() {
  char path[PATH_MAX];
  // readlink adds no terminating null, so its count sets the length. On failure the path is empty,
  // which counts as not installed.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string executable = n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
  return install_places_for(executable);
}
