/*
 * Holds one HTTP request as handed in, cutting path and query out of the target whenever asked;
 * null headers become an empty map.
 */
#include "request.h"

#include "url_ops.h"

request::request(verb method, string target, map<string, string>* headers,
                 string body, string peer)
    : method_(method),
      target_(target),
      headers_(headers ? headers : new map<string, string>(0)),
      body_(body),
      peer_(peer) {}

string request::path() const { return extract_pathname(target_); }

string request::query() const { return extract_query(target_); }

request* request::get_of(string target, map<string, string>* headers) {
  return new request(get, target, headers);
}

request* request::post_of(string target, string body, string type,
                          map<string, string>* headers) {
  if (!headers) headers = new map<string, string>(4);
  // The type goes into the caller's own map when one is given, so that map changes too.
  headers->store("Content-Type", type);
  return new request(post, target, headers, body);
}
