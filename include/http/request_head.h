// The head of a request: the request line and the header lines, decided
// from the bytes a connection has delivered so far.
#ifndef ANTICHESS_REQUEST_HEAD_H
#define ANTICHESS_REQUEST_HEAD_H

#include <string>

#include "str.h"
#include "template/bhash"

class http_response;
class request;

// What the head of a request asks for.
struct request_head {
  enum outcome {
    incomplete,    // more input could change the outcome
    close_silent,  // close without writing a byte
    answer,        // the head itself is answered: `error` in full form
    refuse,        // the head is whole, but the server does not serve its
                   // method: `error` answers it in full form (405 for a
                   // method of HTTP, 501 for another word); the rest is
                   // read as for serve, for the log
    serve          // ask the root for target with headers
  };
  outcome result = incomplete;
  string method;                   // the method as sent ("GET", "PUT", ...)
  string target;
  map<string, string>* headers = nullptr;
  bool full = false;               // false: the one-line form, body only
  bool post = false;               // the method is POST
  bool head_only = false;          // the method is HEAD: the answer of a GET
                                   // without its body
  string protocol;                 // "HTTP/1.1", ...; empty in the one-line form
  string body;                     // a POST's body, once whole
  http_response* error = nullptr;  // for answer
  int consumed = 0;                // bytes of input the head took
};

// Limits on a request head: longer lines or heads, or more header lines,
// are refused with a 400 (head_too_large).
const int max_head_line = 16 * 1024;
const int max_head_size = 64 * 1024;
const int max_header_lines = 100;

// A POST request's body (its Content-Length bytes after the head) is at
// most this long; a longer one is refused with a 413.
const int max_body_size = 8 * 1024;

// The value of the header line called name (given in lower case; the
// request's may be in any case); false when the request has none.
bool find_header(map<string, string>* headers, const char* name,
                 string& value);

// The methods the server serves, as an Allow header line says them.
extern const char* const served_methods;

// The body of the refusal of a head beyond the limits.
extern const char* const head_too_large;

// The longest line (bytes between line ends) among the first n bytes.
int longest_line(const std::string& bytes, int n);

// The request a served head makes, from the client at peer.
request* request_of(const request_head& head, const char* peer);

// Parses a request head from bytes. input_ended: no more bytes will come,
// so a head cut short closes silently instead of waiting. debug traces to
// the error stream.
request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug);

// A connection's progress through its request as bytes arrive: kept up
// as they come, so that a peer trickling its head costs one look at each
// byte and one parse per line, not a parse per byte; then, once the head
// is whole, the framing of a POST's body.
struct request_progress {
  int line_run = 0;         // bytes since the last line end
  int longest = 0;          // the longest line so far
  bool line_ended = false;  // a line ended since the last parse
  bool parsed = false;      // the head was parsed at least once
  long body_wanted = -1;    // a POST's body length, once its head is whole

  // n more bytes arrived.
  void took(const char* bytes, long n);
  // The bytes delivered so far (size of them) are beyond the head's
  // limits, whatever they turn out to be.
  bool over(size_t size) const;
  // Whether a parse of size bytes may decide anything new: within a line
  // nothing can, except in the first words. A parse is then counted
  // (parsed, line_ended).
  bool worth_parsing(size_t size, bool input_ended);
};

// A POST's body, its Content-Length bytes after the head.
enum class body_framing {
  whole,       // head.body holds it
  more,        // more bytes must come
  cut_short,   // the input ended first: the body will never be whole
  bad_length,  // the Content-Length is not a number: 400, "Invalid Content-Length"
  too_large    // beyond max_body_size: 413, "Request body too large"
};
// Frames the body of head (served, a POST) from the connection's bytes;
// progress.body_wanted keeps the length once read. A refusal's answer is
// in *refusal (full form when the head is).
body_framing frame_body(request_head& head, const std::string& bytes,
                        bool input_ended, request_progress& progress,
                        http_response** refusal);

#endif
