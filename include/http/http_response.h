// Responses: each writes itself to the connection with send().
#ifndef ANTICHESS_HTTP_RESPONSE_H
#define ANTICHESS_HTTP_RESPONSE_H

#include <iosfwd>

#include "byte_buffer.h"
#include "gc_object.h"
#include "str.h"
#include "template/array"

// The status codes the server answers with. Unscoped, so that a status
// passes wherever a plain code number is taken.
enum http_status {
  status_ok = 200,
  status_accepted = 202,
  status_no_response = 204,
  status_moved = 301,
  status_see_other = 303,
  status_bad_request = 400,
  status_unauthorized = 401,
  status_forbidden = 403,
  status_not_found = 404,
  status_method_not_allowed = 405,
  status_conflict = 409,
  status_too_large = 413,
  status_unsupported_type = 415,
  status_too_many_requests = 429,
  status_internal_error = 500,
  status_not_implemented = 501,
  status_server_overloaded = 502,
  status_service_unavailable = 503
};

// The first bytes of every answer in the full form (send() writes them
// first, whatever the status).
extern const char* const status_line_start;

// The reason text of a status code ("Ok", "Not Found", ...).
string result_description(int code);

class http_response : public gc_object {
 public:
  virtual int code();
  // Status line, header lines, the CR LF separator, then the body.
  virtual void send(byte_buffer& out);
  virtual void headers(byte_buffer& out);
  virtual void body(byte_buffer& out);
  // The same bytes written to a stream (tests, and callers outside the
  // serving loop).
  void send(std::ostream& out);
  void headers(std::ostream& out);
  void body(std::ostream& out);
  // True, with n set, when the body's length is known in advance.
  virtual bool body_length(int& n);
  virtual string content_type();
  // Adds a Set-Cookie header line (see cookies.h for the value); an empty
  // value takes the cookie away. The lines follow the other header lines
  // of http_response::headers, in the order they were added.
  void set_cookie(const string& name, const string& value, const string& path);
  // Adds the Set-Cookie lines of other (an answer made and then replaced
  // by this one), after this one's own.
  void take_cookies_from(const http_response* other);
  // Marks the Set-Cookie lines for encrypted connections only (see
  // secure_cookie_mark); the serving loop does so for every answer when
  // the server is reached at an https address.
  void secure_cookies() { secure_cookies_ = true; }
  // The status and header lines end with CR LF, as HTTP has them, unless
  // the answer is marked as one of the classic face's, which end them with
  // a bare LF, as they always have (the separator before the body is CR LF
  // either way).
  void classic_line_ends() { classic_line_ends_ = true; }
  bool has_classic_line_ends() const { return classic_line_ends_; }

  // An answer may wait for its subject to change (a watcher asking for a
  // game's next state): while waiting() holds, the server keeps the
  // connection and writes nothing, until waiting() turns false after the
  // loop was told of a change (event_loop::changed) or the loop's clock
  // reaches wait_deadline_ms(). The bytes are made when it is written.
  virtual bool waiting() { return false; }
  virtual long long wait_deadline_ms() { return 0; }
  // What the wait is for (event_loop::subject_changed): only a change of
  // it, or a change of everything, can end the wait. Null: any change.
  virtual const void* subject() { return nullptr; }

  // An answer may come in parts (an export read from a database a batch
  // at a time): its length is not known, so it goes without a length and
  // its end is the connection's close. body() writes the first part; each
  // time the peer has taken every byte written so far, the server asks
  // next_part for more:
  //   more   bytes were added to out (none added counts as asked again);
  //   later  none are ready: the connection waits, without holding the
  //          loop, until the loop is told of a change of subject() (or of
  //          everything), and asks again; at wait_deadline_ms it is closed,
  //          the answer cut short;
  //   end    the body is whole: the connection is closed.
  // A HEAD's answer stops after the head.
  enum class part { more, later, end };
  virtual bool in_parts() { return false; }
  virtual part next_part(byte_buffer& out) {
    (void)out;
    return part::end;
  }
  // The connection went away (or the server closed it) before the end:
  // the answer stops the work that makes its parts.
  virtual void abandoned() {}

 private:
  array<string>* cookies_ = nullptr;  // Set-Cookie values, null when none
  bool secure_cookies_ = false;
  bool classic_line_ends_ = false;
};

class normal_response : public http_response {
 public:
  explicit normal_response(bool html) : html_(html) {}
  void body(byte_buffer& out) override;
  string content_type() override;

 protected:
  bool html_;
};

class simple_response : public normal_response {
 public:
  simple_response(string text, bool html)
      : normal_response(html), text_(text) {}
  void body(byte_buffer& out) override;

 protected:
  string text_;
};

// A response marked as expired at the moment it is sent.
class expired_response : public normal_response {
 public:
  explicit expired_response(bool html) : normal_response(html) {}
  void headers(byte_buffer& out) override;
};

// A body known whole in advance, with its type and how long a browser may
// keep it (a Cache-control value).
class fixed_response : public http_response {
 public:
  fixed_response(int code, string type, string bytes, string cache)
      : code_(code), type_(type), bytes_(bytes), cache_(cache) {}
  int code() override { return code_; }
  void headers(byte_buffer& out) override;
  void body(byte_buffer& out) override;
  bool body_length(int& n) override;
  string content_type() override { return type_; }

 private:
  int code_;
  string type_;
  string bytes_;
  string cache_;
};

// Sends the browser on to another address with a GET (the answer to a
// form that changed something, so that a reload repeats nothing).
class see_other_response : public http_response {
 public:
  explicit see_other_response(string location) : location_(location) {}
  int code() override { return status_see_other; }
  void headers(byte_buffer& out) override;
  void body(byte_buffer& out) override;
  bool body_length(int& n) override;

 private:
  string location_;
};

class error_response : public http_response {
 public:
  error_response(int code, string message) : code_(code), message_(message) {}
  int code() override { return code_; }
  void body(byte_buffer& out) override;
  bool body_length(int& n) override;

 protected:
  int code_;
  string message_;
};

// 405, a method not served here, with the Allow line that names those
// that are (allow: "GET, HEAD, POST").
class not_allowed_response : public error_response {
 public:
  not_allowed_response(string message, const char* allow)
      : error_response(status_method_not_allowed, message), allow_(allow) {}
  void headers(byte_buffer& out) override;

 private:
  const char* allow_;
};

// 503, a change that was not kept: why (plain text) on a small HTML page,
// or as {"error": why} for the JSON interface.
http_response* not_kept_response(const char* why, bool json);

#endif
