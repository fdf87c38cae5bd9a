// The listening socket and the request cycle.
#ifndef ANTICHESS_HTTP_SERVER_H
#define ANTICHESS_HTTP_SERVER_H

#include "gc_object.h"
#include "web_node.h"

class server : public gc_object {
 public:
  explicit server(int port);
  int accept();
  void close();
  int file_descriptor() const { return descriptor; }

 private:
  int descriptor;
};

class http_server : public gc_object {
 public:
  http_server(int port, web_node* root);
  // Serves exactly one connection, start to end.
  void handle_one();
  int file_descriptor() const;
  void close();
  void debug(bool on) { debug_ = on; }

 private:
  server* listener;
  web_node* root;
  bool debug_;
};

#endif
