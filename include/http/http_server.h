// The serving loop: takes connections from the listening socket, reads
// their request heads and answers one request at a time.
#ifndef ANTICHESS_HTTP_SERVER_H
#define ANTICHESS_HTTP_SERVER_H

#include <string>
#include <vector>

#include "gc_object.h"
#include "listener.h"
#include "request_head.h"
#include "web_node.h"

class http_response;

class http_server : public gc_object {
 public:
  http_server(int port, web_node* root);
  // The held connections are open descriptors, closed once.
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  // Serves exactly one connection, start to end: the first held connection
  // whose request head is complete (or that ends or overflows). Connections
  // that stay silent or incomplete past the deadline are closed meanwhile.
  void handle_one();
  int file_descriptor() const;
  void close();
  void debug(bool on) { debug_ = on; }

  // Milliseconds a connection may take, from its accept, to deliver its
  // request head.
  static const int head_deadline_ms = 5000;
  // Connections held open at most; the oldest idle one makes room.
  static const int max_connections = 64;

 private:
  struct connection {
    int fd;
    long long accepted_ms;
    std::string bytes;
    bool ended;    // the peer closed its side
    bool checked;  // bytes were parsed since the last read
  };

  void accept_all();
  void read_from(connection& c);
  // Serves (or refuses) c and closes it; true when the connection is done.
  bool try_serve(connection& c);
  void finish(connection& c, http_response* response, bool full);
  void drop(int index);

  server* listener;
  web_node* root_;
  bool debug_;
  // Held connections, oldest first. Holds no collected pointers, so its
  // storage may live outside the collector's heap.
  std::vector<connection> held;
};

#endif
