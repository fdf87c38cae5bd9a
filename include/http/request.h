// A request as the nodes see it: one value that holds the method, the
// target (split into path and query), the header lines, the body and the
// client's address. The serving loop makes one for each request it serves;
// tests and programs that call the nodes in place make their own.
#ifndef ANTICHESS_REQUEST_H
#define ANTICHESS_REQUEST_H

#include "gc_object.h"
#include "str.h"
#include "template/bhash"

class request : public gc_object {
 public:
  // The methods the server serves (every other is refused before a node
  // sees it). A HEAD is served as a GET; its answer goes without a body.
  enum verb { get, post, head };

  // target is the request target as sent ("/12/api/state?since=4");
  // headers may be null (none).
  request(verb method, string target, map<string, string>* headers,
          string body = string(), string peer = string());

  // A GET of target with the given header lines (or none), from no
  // connection: a request made in place.
  static request* get_of(string target,
                         map<string, string>* headers = nullptr);
  // A POST of target with body of content type type, made in place.
  static request* post_of(string target, string body, string type,
                          map<string, string>* headers = nullptr);

  verb method() const { return method_; }
  bool is_post() const { return method_ == post; }
  string target() const { return target_; }
  // The target's path (before '?') and query (after it, empty when none),
  // taken apart when asked.
  string path() const;
  string query() const;
  // The header lines by name as sent (never null; see find_header for a
  // look-up that ignores case).
  map<string, string>* headers() const { return headers_; }
  // The body (a POST's Content-Length bytes; empty for a GET).
  string body() const { return body_; }
  // The client's address as the connection gives it; empty for a request
  // made in place.
  string peer() const { return peer_; }

 private:
  verb method_;
  string target_;
  map<string, string>* headers_;
  string body_;
  string peer_;
};

#endif
