// The listening socket the serving loop takes its connections from.
#ifndef ANTICHESS_LISTENER_H
#define ANTICHESS_LISTENER_H

#include "gc_object.h"

class server : public gc_object {
 public:
  // Creates, binds (any local address) and listens; exits with status 1 on
  // failure. The socket is non-blocking.
  explicit server(int port);
  // One socket, closed once: a copy would close it under the original.
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Waits for the next connection and returns its descriptor.
  int accept();
  // A pending connection's descriptor (non-blocking), or -1 when none waits.
  int accept_pending();
  void close();
  int file_descriptor() const { return descriptor; }

 private:
  int descriptor;
};

#endif
