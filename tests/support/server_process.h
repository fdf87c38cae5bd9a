// Test support: runs the real server binary on a free loopback port in a
// scratch working directory, and talks to it over plain sockets.
#ifndef ANTICHESS_TESTS_SERVER_PROCESS_H
#define ANTICHESS_TESTS_SERVER_PROCESS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// A port that was free a moment ago.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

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

// Reads until the peer closes (or timeout_ms passes without data).
inline std::string read_all(int fd, int timeout_ms = 20000) {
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
class server_process {
 public:
  // dir: working directory to run in (created, emptied of nothing).
  explicit server_process(const std::string& dir,
                          const std::string& binary = ANTICHESS_BINARY)
      : dir_(dir), port_(free_port()) {
    std::system(("mkdir -p '" + dir_ + "'").c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(127);
      std::string port = std::to_string(port_);
      std::string base = "http://localhost:" + port + "/";
      std::freopen("server.err", "w", stderr);
      std::freopen("server.out", "w", stdout);
      ::execl(binary.c_str(), binary.c_str(), port.c_str(), base.c_str(),
              (char*)0);
      _exit(127);
    }
    for (int i = 0; i < 500; i++) {  // wait up to 10 s for the listener
      int fd = connect_to(port_);
      if (fd >= 0) {
        ::close(fd);  // an empty connection: the server closes it silently
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~server_process() {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  server_process(const server_process&) = delete;
  server_process& operator=(const server_process&) = delete;

  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string base_url() const {
    return "http://localhost:" + std::to_string(port_) + "/";
  }
  bool alive() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Sends raw bytes and returns everything the server wrote before closing.
  std::string raw(const std::string& bytes, int timeout_ms = 20000) {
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
    std::ifstream in(dir_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }

 private:
  std::string dir_;
  int port_;
  pid_t pid_;
};

// The body of a full response (after the CR LF separator).
inline std::string body_of(const std::string& response) {
  size_t at = response.find("\r\n");
  return at == std::string::npos ? "" : response.substr(at + 2);
}

// The status code of a full response, or 0.
inline int status_of(const std::string& response) {
  if (response.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  return std::atoi(response.c_str() + 9);
}

}  // namespace testing_support

#endif
