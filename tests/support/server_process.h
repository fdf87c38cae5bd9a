// Test support: runs the real server binary on a reserved loopback port in a
// scratch working directory, and talks to it over plain sockets.
#ifndef ANTICHESS_TESTS_SERVER_PROCESS_H
#define ANTICHESS_TESTS_SERVER_PROCESS_H

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "scratch_folder.h"

namespace testing_support {

// A port kept for a server about to start. The socket is bound (all local
// addresses, SO_REUSEADDR) but never listens: the system then hands the
// port to no socket that asks for any free port, while a server that binds
// it by number with SO_REUSEADDR, as ours does, still can. So no other
// test's server can take the port between the choice and the start.
class reserved_port {
 public:
  reserved_port() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (fd_ < 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::string why = std::strerror(errno);
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot reserve a port: " + why);
    }
    port_ = ntohs(a.sin_port);
  }
  ~reserved_port() { ::close(fd_); }
  reserved_port(const reserved_port&) = delete;
  reserved_port& operator=(const reserved_port&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Connects to 127.0.0.1:port; -1 on failure.
inline int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline void send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += n;
  }
}

// Reads until the peer closes, or until timeout_ms pass without data: a
// hang detector, far beyond any answer's time on a busy machine.
inline std::string read_all(int fd, int timeout_ms = 60000) {
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, n);
  }
  return out;
}

// The server binary running in its own scratch folder (its data folder).
// The constructor returns once the server listens; a server that cannot
// start throws std::runtime_error at once, its error output in the text
// (the test framework reports it as the test's failure).
class server_process {
 public:
  // dir: working directory to run in (created if missing, with its
  // parents; files in it are left alone). scheme: that of the address the
  // server is told it is reached at (its BASE_URL), "https" as behind a
  // proxy that holds the certificate. descriptors: the process's
  // descriptor limit (RLIMIT_NOFILE, both soft and hard), when not 0.
  explicit server_process(const std::string& dir,
                          const std::string& binary = ANTICHESS_BINARY,
                          const std::string& scheme = "http",
                          long descriptors = 0)
      : dir_(dir), scheme_(scheme), descriptors_(descriptors) {
    make_folders(dir_);
    // Another program may still hold the reserved port by number; it then
    // makes the bind fail, and a fresh port is taken.
    const int attempts = 3;
    for (int attempt = 1;; attempt++) {
      reserved_port reservation;
      port_ = reservation.port();
      std::string failure = start(binary);
      if (failure.empty()) return;
      if (attempt == attempts ||
          failure.find("bind socket") == std::string::npos)
        throw std::runtime_error("server " + binary + " did not start in " +
                                 dir_ + " on port " + std::to_string(port_) +
                                 ": " + failure);
    }
  }
  ~server_process() {
    if (running()) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
  }
  server_process(const server_process&) = delete;
  server_process& operator=(const server_process&) = delete;

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string base_url() const {
    return scheme_ + "://localhost:" + std::to_string(port_) + "/";
  }
  bool alive() { return running(); }
  pid_t pid() const { return pid_; }

  // Sends raw bytes and returns everything the server wrote before closing.
  std::string raw(const std::string& bytes, int timeout_ms = 60000) {
    int fd = connect_to(port_);
    if (fd < 0) return "";
    send_all(fd, bytes);
    ::shutdown(fd, SHUT_WR);
    std::string out = read_all(fd, timeout_ms);
    ::close(fd);
    return out;
  }
  // A full HTTP/1.0 GET of target; the whole response, head and body.
  std::string get(const std::string& target) {
    return raw("GET " + target + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
  }

  // Writes a file into the server's working directory.
  void write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string read_file(const std::string& name) {
    return file_text(dir_ + "/" + name);
  }

 private:
  static void make_folders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); at++)
      if (at == path.size() || path[at] == '/')
        ::mkdir(path.substr(0, at).c_str(), 0777);
  }

  // Runs the binary on port_ and waits until it listens: "" then, else
  // what went wrong with the server's error output. A server that neither
  // listens nor exits within the hang limit is stopped and reported.
  std::string start(const std::string& binary) {
    const std::string err_path = dir_ + "/server.err";
    std::string program = binary;
    std::string port = std::to_string(port_);
    std::string base = base_url();
    char* argv[] = {program.data(), port.data(), base.data(), nullptr};
    const std::string exec_failure = "cannot run " + binary + "\n";
    int out = ::open((dir_ + "/server.out").c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0666);
    if (out < 0 || err < 0) {
      std::string why = std::strerror(errno);
      if (out >= 0) ::close(out);
      if (err >= 0) ::close(err);
      return "cannot create server.out and server.err: " + why;
    }
    rlimit files{static_cast<rlim_t>(descriptors_),
                 static_cast<rlim_t>(descriptors_)};
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      if (descriptors_ > 0 && ::setrlimit(RLIMIT_NOFILE, &files) != 0)
        _exit(126);
      if (::chdir(dir_.c_str()) == 0 && ::dup2(out, 1) == 1 &&
          ::dup2(err, 2) == 2)
        ::execv(argv[0], argv);
      [[maybe_unused]] ssize_t written =
          ::write(err, exec_failure.data(), exec_failure.size());
      _exit(127);
    }
    ::close(out);
    ::close(err);
    if (pid_ < 0) return std::string("cannot fork: ") + std::strerror(errno);
    reaped_ = false;

    const auto hang_limit = std::chrono::seconds(60);
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        std::string how =
            WIFEXITED(status)
                ? "exited with status " + std::to_string(WEXITSTATUS(status))
                : "ended by signal " + std::to_string(WTERMSIG(status));
        return how + "; its error output:\n" + file_text(err_path);
      }
      // Nothing else can listen on the reserved port: a connection means
      // our server is up. It closes the empty connection silently.
      int fd = connect_to(port_);
      if (fd >= 0) {
        ::close(fd);
        return "";
      }
      if (std::chrono::steady_clock::now() - started > hang_limit) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return "did not listen within 60 s; its error output:\n" +
               file_text(err_path);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // True while the server process has not ended (it is reaped once, so
  // that its process id is never signalled after it could be reused).
  bool running() {
    if (reaped_) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
  }

  std::string dir_;
  std::string scheme_;
  long descriptors_ = 0;
  int port_ = 0;
  pid_t pid_ = -1;
  bool reaped_ = true;
};

// The body of a full response (after the CR LF separator).
inline std::string body_of(const std::string& response) {
  // The head ends with its last line's end and the CR LF separator,
  // whichever line ends it uses.
  size_t at = response.find("\n\r\n");
  return at == std::string::npos ? "" : response.substr(at + 3);
}

// The status code of a full response, or 0.
inline int status_of(const std::string& response) {
  if (response.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

}  // namespace testing_support

#endif
