// Test support: a PostgreSQL server of the test's own, in a scratch folder
// on a reserved loopback port, from Debian's server programs
// (/usr/lib/postgresql/*/bin). Run as root (CI), the server's programs run
// as the `postgres` user (initdb refuses root), which owns the folder.
// Its databases trust every local connection: the user is "antichess".
// tests/support/postgres_server.py is the same for the Python tests.
#ifndef ANTICHESS_TESTS_POSTGRES_SERVER_H
#define ANTICHESS_TESTS_POSTGRES_SERVER_H

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "server_process.h"

namespace testing_support {

class postgres_server {
 public:
  // Makes the cluster (initdb) and starts it. fsync off unless durable:
  // the tests need no power-cut safety, and initdb and commits are faster.
  explicit postgres_server(bool durable = false) {
    bin_ = server_programs();
    folder_ = make_scratch_folder("pg");
    as_postgres_ = ::geteuid() == 0;
    if (as_postgres_) {
      passwd* pw = ::getpwnam("postgres");
      if (!pw)
        throw std::runtime_error(
            "the tests run as root, and PostgreSQL's server must run as "
            "the `postgres` user, which does not exist (Debian's "
            "postgresql package makes it)");
      if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand " + folder_ + " to postgres");
    }
    // A guard that outlives the test program: it waits for the end of a
    // pipe only this process holds (closed however the process ends, a
    // crash or a timeout's kill included), then stops the server and
    // deletes the folder.
    std::string stop_line = bin_ + "/pg_ctl -D " + data() + " -m immediate stop";
    if (as_postgres_) stop_line = "runuser -u postgres -- " + stop_line;
    guard_ = ::popen(("cat >/dev/null; " + stop_line + " >/dev/null 2>&1; rm -rf '" +
                      folder_ + "'")
                         .c_str(),
                     "we");
    command(bin_ + "/initdb -D " + data() +
                " -U antichess -A trust -E UTF8 --locale=C.UTF-8 --no-sync",
            "initdb");
    std::string settings = "port = " + std::to_string(port_.port()) +
                           "\nlisten_addresses = '127.0.0.1'" +
                           "\nunix_socket_directories = '" + folder_ + "'" +
                           "\nmax_connections = 60\nshared_buffers = 32MB" +
                           (durable ? "" : "\nfsync = off\nsynchronous_commit = off") +
                           "\n";
    std::ofstream(data() + "/postgresql.conf", std::ios::app) << settings;
    start();
  }
  ~postgres_server() {
    try {
      stop();
    } catch (...) {
    }
    remove_folder(folder_);
    if (guard_) ::pclose(guard_);
  }
  postgres_server(const postgres_server&) = delete;
  postgres_server& operator=(const postgres_server&) = delete;

  // Starts the server (again); waits until it takes connections.
  void start() {
    if (running_) return;
    command(bin_ + "/pg_ctl -D " + data() + " -l " + folder_ +
                "/server.log -w -t 120 start",
            "pg_ctl start");
    running_ = true;
  }
  // Stops it (fast: sessions are ended), to see what a shard does with the
  // database gone; start() brings it back with its data, on the same port.
  void stop() {
    if (!running_) return;
    running_ = false;
    command(bin_ + "/pg_ctl -D " + data() + " -m fast -w -t 120 stop",
            "pg_ctl stop");
  }
  bool running() const { return running_; }
  int port() const { return port_.port(); }

  // A new empty database, and its URL.
  std::string create_database(const std::string& name) {
    command(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port()) +
                " -U antichess " + name,
            "createdb");
    return url(name);
  }
  std::string url(const std::string& database) const {
    return "postgresql://antichess@127.0.0.1:" + std::to_string(port()) +
           "/" + database;
  }

  // The folder of the newest server programs installed; throws saying what
  // to install when there are none.
  static std::string server_programs() {
    glob_t found{};
    std::vector<std::string> bins;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0)
      for (size_t i = 0; i < found.gl_pathc; i++) {
        std::string path = found.gl_pathv[i];
        bins.push_back(path.substr(0, path.size() - 7));
      }
    ::globfree(&found);
    if (bins.empty())
      throw std::runtime_error(
          "PostgreSQL's server programs are not installed (no "
          "/usr/lib/postgresql/*/bin/initdb): the archive's tests need "
          "them; apt-get install postgresql (scripts/install_deps.sh --test)");
    std::sort(bins.begin(), bins.end(), [](const std::string& a,
                                           const std::string& b) {
      return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
    });
    return bins.back();
  }

 private:
  std::string data() const { return folder_ + "/data"; }

  // Runs shell words (as postgres when root); throws with their output
  // when they fail.
  void command(const std::string& words, const char* what) {
    std::string log = folder_ + "/command.log";
    std::string line = words;
    if (as_postgres_)
      line = "runuser -u postgres -- sh -c '" + quoted(words) + "'";
    line = "(" + line + ") >'" + log + "' 2>&1";
    if (std::system(line.c_str()) != 0) {
      std::string said = file_text(log);
      std::string server = file_text(folder_ + "/server.log");
      throw std::runtime_error(std::string("PostgreSQL's ") + what +
                               " failed: " + said +
                               (server.empty() ? "" : "\nserver log:\n" + server));
    }
  }
  // words inside single quotes.
  static std::string quoted(const std::string& words) {
    std::string out;
    for (char c : words) {
      if (c == '\'')
        out += "'\\''";
      else
        out += c;
    }
    return out;
  }

  std::string bin_;
  std::string folder_;
  bool as_postgres_ = false;
  reserved_port port_;
  bool running_ = false;
  FILE* guard_ = nullptr;
};

// The test program's one server, started at its first use and stopped and
// removed when the program ends.
inline postgres_server& shared_postgres() {
  static std::unique_ptr<postgres_server> server(new postgres_server());
  return *server;
}

}  // namespace testing_support

#endif
