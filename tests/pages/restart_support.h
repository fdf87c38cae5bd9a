// Shared helpers of the tests that stop the server and start it again in
// the same data folder: restarting (killed or not), and pages made
// comparable across a restart (the port, the clocks and game numbers
// masked).
#ifndef ANTICHESS_TESTS_RESTART_SUPPORT_H
#define ANTICHESS_TESTS_RESTART_SUPPORT_H

#include <dirent.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>

#include <regex>
#include <set>
#include <string>

#include "pages_support.h"

namespace pages_test {

// The page with the server's address written BASE/ and every clock
// reading written #: two pages of the same game state then compare equal
// whenever and wherever they were made.
inline std::string comparable(std::string page, const std::string& base) {
  for (size_t at = page.find(base); at != std::string::npos;
       at = page.find(base, at))
    page.replace(at, base.size(), "BASE/");
  static const std::regex clocks(
      "(Time remaining\\(ms\\): |NAME=\"msecs\" VALUE=\"|Time left: |"
      "Opponent's time left: )-?[0-9]+");
  page = std::regex_replace(page, clocks, "$1#");
  // The referee's answer ends with both clocks.
  static const std::regex ref_clocks("\n-?[0-9]+ -?[0-9]+\n$");
  return std::regex_replace(page, ref_clocks, "\n# #\n");
}

// The file names in a folder ("" entries and dot files left out).
inline std::set<std::string> files_in(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

// The page tests' fixture with restarts in the same data folder.
class RestartTest : public PagesTest {
 protected:
  // Stops the server (with SIGKILL when killed, else SIGTERM) and starts
  // it again in the same folder, on a new port.
  void restart(bool killed = true) {
    if (killed && server->alive()) ::kill(server->pid(), SIGKILL);
    server.reset();
    server.reset(new server_process(dir_));
  }
  // Stops the server so that a test can write journals for the next one;
  // the games folder is there (a server stopped right after it started
  // may not have made it yet).
  void stop() {
    server.reset();
    ::mkdir(games_folder().c_str(), 0775);
  }
  std::string games_folder() const { return dir_ + "/games"; }
  // The server's error output after what every start writes (the version,
  // then the settings in force, each on an indented line).
  std::string error_output() {
    std::string err = server->read_file("server.err");
    if (err.rfind("antichess ", 0) != 0) return err;
    size_t at = err.find('\n');
    while (at != std::string::npos && err.compare(at + 1, 2, "  ") == 0)
      at = err.find('\n', at + 1);
    return at == std::string::npos ? "" : err.substr(at + 1);
  }
};

// Sets an environment variable for the servers started while it lives.
class scoped_env {
 public:
  scoped_env(const char* name, const char* value) : name_(name) {
    ::setenv(name, value, 1);
  }
  ~scoped_env() { ::unsetenv(name_); }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
};

}  // namespace pages_test

#endif
