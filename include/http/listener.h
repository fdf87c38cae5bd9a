// The listening socket the serving loop takes its connections from.
#ifndef ANTICHESS_LISTENER_H
#define ANTICHESS_LISTENER_H

#include <string>

#include "gc_object.h"

class server : public gc_object {
 public:
  // Creates, binds and listens; exits with status 1 on failure. bind is
  // the local address to listen on, an IPv4 or IPv6 address in text; empty
  // for every interface. The socket is non-blocking.
  explicit server(int port, const std::string& bind = "");
  // One socket, closed once: a copy would close it under the original.
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Waits for the next connection and returns its descriptor.
  int accept();
  // A pending connection's descriptor (non-blocking), -1 when none waits, or
  // accept_failed when the system would not give one (errno says why). When
  // the process is out of descriptors, the newcomer is taken with a spare
  // descriptor kept for the purpose and closed at once, so that it does not
  // stay in the queue, making it readable again and again. peer, when
  // given, receives the client's address as text ("127.0.0.1", "::1"; empty
  // when the system does not say), taken with the connection.
  int accept_pending(std::string* peer = nullptr);
  static const int accept_failed = -2;
  void close();
  int file_descriptor() const { return descriptor; }

 private:
  // Takes the first pending connection with the spare descriptor's room
  // and closes it; the spare is opened again.
  void shed_one();

  int descriptor;
  int spare;  // /dev/null, held for shed_one; -1 while it cannot be had
};

#endif
