/*
 * Sends one state datagram to the Unix socket that NOTIFY_SOCKET names, and returns false when
 * there is no usable address or the send falls short.
 */
#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

bool notify_service(const std::string& state) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (!path || (path[0] != '/' && path[0] != '@')) return false;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(path);
  if (length < 2 || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path, length);
  // A leading @ stands for the abstract namespace, whose names start with a zero byte.
  if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
  // Every byte counted here belongs to an abstract name, so the padding must stay out.
  socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent = ::sendto(fd, state.data(), state.size(),
                          MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), size);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}
