// The listening socket.
#include "listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_address.h"

namespace {

int open_spare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::string address_text(const sockaddr_storage& a) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr,
                text, sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6,
                &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, text,
                sizeof text);
  return text;
}

}  // namespace

server::server(int port, const std::string& bind)
    : descriptor(-1), spare(open_spare()) {
  // A peer that closes early must not end the process: writes to it fail
  // with an error instead of raising SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // The address to bind: every IPv4 interface unless one is named.
  sockaddr_storage address;
  socklen_t length = 0;
  if (!socket_address(bind.empty() ? "0.0.0.0" : bind, port, address,
                      length)) {
    std::fprintf(stderr, "bind socket: %s is not an IPv4 or IPv6 address\n",
                 bind.c_str());
    std::exit(1);
  }
  descriptor = ::socket(address.ss_family, SOCK_STREAM, 0);
  if (descriptor < 0) {
    std::perror("create socket");
    std::exit(1);
  }
  // A restarted server can bind again at once instead of a minute later.
  int one = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) !=
      0) {
    std::perror("bind socket");
    std::exit(1);
  }
  // Browsers open several connections at once for a page's images, and a
  // burst of idle connections must not fill the queue in front of them: the
  // queue is as long as the system allows.
  if (::listen(descriptor, SOMAXCONN > 4096 ? SOMAXCONN : 4096) != 0) {
    std::perror("listen socket");
    std::exit(1);
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

int server::accept_pending(std::string* peer) {
  if (spare < 0 && descriptor >= 0) spare = open_spare();
  for (;;) {
    // The address comes with the connection: no second call asks for it.
    sockaddr_storage address;
    socklen_t length = sizeof address;
    address.ss_family = AF_UNSPEC;
    int fd = ::accept4(descriptor, reinterpret_cast<sockaddr*>(&address),
                       &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      if (peer) *peer = address_text(address);
      return fd;
    }
    if (errno == EINTR) continue;
    // A connection that was reset before it was taken: try the next one.
    if (errno == ECONNABORTED || errno == EPROTO) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    int error = errno;
    if (error == EMFILE || error == ENFILE) shed_one();
    errno = error;
    return accept_failed;
  }
}

void server::shed_one() {
  if (spare < 0) return;
  ::close(spare);
  int fd = ::accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spare = open_spare();
}

int server::accept() {
  for (;;) {
    int fd = accept_pending();
    if (fd >= 0) return fd;
    if (fd == accept_failed) std::perror("accept");
    pollfd p;
    p.fd = descriptor;
    p.events = POLLIN;
    p.revents = 0;
    ::poll(&p, 1, -1);  // an interrupted wait is simply repeated
  }
}

void server::close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  if (spare >= 0) ::close(spare);
  spare = -1;
}
