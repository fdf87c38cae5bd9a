// The listening socket and the request cycle.
#ifndef ANTICHESS_HTTP_SERVER_H
#define ANTICHESS_HTTP_SERVER_H

#include <string>
#include <vector>

#include "gc_object.h"
#include "str.h"
#include "template/bhash"
#include "web_node.h"

class http_response;

class server : public gc_object {
 public:
  // Creates, binds (any local address) and listens; exits with status 1 on
  // failure. The socket is non-blocking.
  explicit server(int port);
  // Waits for the next connection and returns its descriptor.
  int accept();
  // A pending connection's descriptor (non-blocking), or -1 when none waits.
  int accept_pending();
  void close();
  int file_descriptor() const { return descriptor; }

 private:
  int descriptor;
};

// What the head of a request asks for, decided from the bytes read so far.
struct request_head {
  enum outcome {
    incomplete,    // more input could change the outcome
    close_silent,  // close without writing a byte
    answer,        // the head itself is answered: `error` in full form
    serve          // ask the root for target with headers
  };
  outcome result = incomplete;
  string target;
  map<string, string>* headers = 0;
  bool full = false;         // false: the one-line form, body only
  http_response* error = 0;  // for answer
  int consumed = 0;          // bytes of input the head took
};

// Limits on a request head: longer lines or heads are refused with a 400.
const int max_head_line = 16 * 1024;
const int max_head_size = 64 * 1024;

// Parses a request head from bytes. input_ended: no more bytes will come,
// so a head cut short closes silently instead of waiting. debug traces to
// the error stream.
request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug);

class http_server : public gc_object {
 public:
  http_server(int port, web_node* root);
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
  web_node* root;
  bool debug_;
  // Held connections, oldest first. Holds no collected pointers.
  std::vector<connection>* held;
};

#endif
