// Everything the server can answer is a web_node: get() answers a request
// with a newly made response, never null.
#ifndef ANTICHESS_WEB_NODE_H
#define ANTICHESS_WEB_NODE_H

#include "gc_object.h"
#include "generator.h"
#include "str.h"
#include "template/bhash"

class http_response;
class request;

class web_node : public gc_object {
 public:
  // uri is what is left of the request target for this node, query
  // included; req is the whole request (never null).
  virtual http_response* get(string uri, request* req) = 0;
  virtual generator<web_node*>* descendants();
  // False while the target uri below this node is busy (its game's
  // computer is thinking): a request for it waits, and an answer made for
  // it is written once it is no longer busy.
  virtual bool ready_for(string uri);
};

#endif
