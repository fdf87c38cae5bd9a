/*
 * Writes HTTP answers into a byte buffer. send fixes the order: status line, header lines, an
 * empty line, body; the kinds of answer differ in the code, headers and body they supply to it. A
 * kind with headers of its own first calls its base's headers and then adds its lines. body_length
 * and body must agree, because the length is announced before the body is written. The stream
 * overloads fill a buffer and copy it out, so both ways give the same bytes.
 */
#include "http_response.h"

#include <cstring>
#include <ctime>
#include <ostream>
#include <string>

#include "cookies.h"
#include "html_escape.h"
#include "json.h"

namespace {

// A new status code needs a case here; without one, the status line is still well formed but
// carries the default text.
const char* reason_text(int code) {
  switch (code) {
    case status_ok:
      return "Ok";
    case status_accepted:
      return "Accepted";
    case status_no_response:
      return "No Response";
    case status_moved:
      return "Moved";
    case status_see_other:
      return "See Other";
    case status_bad_request:
      return "Bad Request";
    case status_unauthorized:
      return "Unauthorized";
    case status_forbidden:
      return "Forbidden";
    case status_not_found:
      return "Not Found";
    case status_method_not_allowed:
      return "Method Not Allowed";
    case status_conflict:
      return "Conflict";
    case status_too_large:
      return "Payload Too Large";
    case status_unsupported_type:
      return "Unsupported Media Type";
    case status_too_many_requests:
      return "Too Many Requests";
    case status_internal_error:
      return "Internal Error";
    case status_not_implemented:
      return "Not Implemented";
    case status_server_overloaded:
      return "Server Overloaded";
    case status_service_unavailable:
      return "Service Unavailable";
    default:
      return "Unknown Result Code";
  }
}

}  // namespace

string result_description(int code) { return reason_text(code); }

// The connection code may send these bytes as a probe before the answer exists, and later checks
// that the answer starts with them. A full answer must therefore begin with exactly this text.
const char* const status_line_start = "HTTP/1.0 ";

int http_response::code() { return status_ok; }

void http_response::send(byte_buffer& out) {
  int c = code();
  out << status_line_start << c << " " << reason_text(c)
      << (classic_line_ends_ ? "\n" : "\r\n");
  // The header writers already end lines with a bare LF, as the classic form wants, so nothing is
  // rewritten.
  if (classic_line_ends_) {
    headers(out);
  } else {
    // The header lines are written with bare LFs by every kind of answer;
    // each gets its CR here. A header value never holds a line break.
    size_t from = out.size();
    headers(out);
    // The lines are copied out first, because the loop writes over the same part of the buffer and
    // adds one byte per line. Only what follows from is touched, so the status line keeps its
    // single CR.
    std::string lines(out.data() + from, out.size() - from);
    out.cut(from);
    for (char ch : lines) {
      if (ch == '\n') out.push_back('\r');
      out.push_back(ch);
    }
  }
  // The empty line is CR LF in both forms. write_response looks for LF CR LF to find the end of
  // the head when it cuts the body off a HEAD's answer.
  out << "\r\n";
  body(out);
}

void http_response::send(std::ostream& out) {
  byte_buffer bytes;
  send(bytes);
  bytes.write_to(out);
}

void http_response::headers(std::ostream& out) {
  byte_buffer bytes;
  headers(bytes);
  bytes.write_to(out);
}

void http_response::body(std::ostream& out) {
  byte_buffer bytes;
  body(bytes);
  bytes.write_to(out);
}

void http_response::headers(byte_buffer& out) {
  out << "Server: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
         "Content-type: "
      << content_type() << "\n";
  int n;
  // When the length is not known, the line is left out and the end of the connection marks the end
  // of the body, as HTTP/1.0 allows.
  if (body_length(n)) out << "Content-length: " << n << "\n";
  if (cookies_)
    for (int i = 0; i < cookies_->length(); i++) {
      out << "Set-Cookie: " << (*cookies_)[i];
      // The mark is added while writing, not when the cookie is set, so turning it on just before
      // send covers cookies set earlier.
      if (secure_cookies_) out << secure_cookie_mark;
      out << "\n";
    }
}

void http_response::set_cookie(const string& name, const string& value,
                               const string& path) {
  // The list is made with the first cookie; a null list means there are none.
  if (!cookies_) cookies_ = new array<string>();
  cookies_->append(set_cookie_value(name, value, path));
}

// Appends the other answer's cookies after this one's own and leaves the other unchanged.
// answer_too_long uses it so that cookies set by an answer that is not sent still reach the
// client.
void http_response::take_cookies_from(const http_response* other) {
  if (!other->cookies_) return;
  if (!cookies_) cookies_ = new array<string>();
  for (int i = 0; i < other->cookies_->length(); i++)
    cookies_->append((*other->cookies_)[i]);
}

void http_response::body(byte_buffer& out) {
  out << "<head><title>Default Response</title>\n<body>This is the default "
         "HTTP response\n";
}

// False means the length is unknown, and n is then left unset; a kind that returns true must set
// it.
bool http_response::body_length(int&) { return false; }

namespace {
// Made once: every answer names one of these.
const string& text_html() {
  static const string type("text/html");
  return type;
}
const string& text_plain() {
  static const string type("text/plain");
  return type;
}
}  // namespace

string http_response::content_type() { return text_html(); }

void normal_response::body(byte_buffer& out) {
  if (html_)
    http_response::body(out);
  else
    out << "Default plain text response\n";
}

string normal_response::content_type() {
  return html_ ? text_html() : text_plain();
}

void simple_response::body(byte_buffer& out) { out << text_; }

void expired_response::headers(byte_buffer& out) {
  normal_response::headers(out);
  // The date's text changes once a second: made then, for every answer of
  // that second.
  static std::time_t made_at = -1;
  // This text is shared by every such answer and has no lock, so two threads must not write these
  // headers at once.
  static char date[64];
  static size_t length = 0;
  std::time_t now = std::time(nullptr);
  if (now != made_at) {
    made_at = now;
    // asctime gives 25 characters for a four-digit year, newline included, so length is 24 after
    // the trimming below.
    const char* text = std::asctime(std::gmtime(&now));
    length = std::strlen(text);
    if (length >= sizeof date) length = sizeof date - 1;
    std::memcpy(date, text, length);
    // asctime ends its text with a newline; the header line gets exactly
    // one.
    while (length > 0 && date[length - 1] == '\n') length--;
  }
  // The answer expires at the moment it is written, so a cache has to ask again before reusing it.
  out << "Expires: ";
  out.append(date, length);
  out << "\n";
}

void error_response::body(byte_buffer& out) { out << message_; }

bool error_response::body_length(int& n) {
  // body writes message_ and nothing else, so its length is the body's; text added there must be
  // counted here.
  n = message_.length();
  return true;
}

void not_allowed_response::headers(byte_buffer& out) {
  error_response::headers(out);
  out << "Allow: " << allow_ << "\n";
}

void see_other_response::headers(byte_buffer& out) {
  http_response::headers(out);
  out << "Location: " << location_ << "\n";
}

void see_other_response::body(byte_buffer& out) {
  out << "<a href=\"" << location_ << "\">Go on</a>\n";
}

bool see_other_response::body_length(int& n) {
  // The 21 counts the fixed text in body: 9 characters before the location and 12 after it (2 to
  // close the opening tag, 5 for the words, 4 for the end tag, 1 for the newline). Change both
  // together.
  n = location_.length() + 21;
  return true;
}

void fixed_response::headers(byte_buffer& out) {
  http_response::headers(out);
  out << "Cache-control: " << cache_ << "\n";
}

void fixed_response::body(byte_buffer& out) { out << bytes_; }

bool fixed_response::body_length(int& n) {
  n = bytes_.length();
  return true;
}

// Makes the answer for something that could not be saved, as JSON or as a page. The reason is
// quoted or escaped to suit the form, so it is passed in as plain text, and it must not be null.
http_response* not_kept_response(const char* why, bool json) {
  std::string text = json ? "{\"error\":" + json_quote(std::string(why)) + "}"
                          : "<html><head><title>Not saved</title></head>"
                            "<body>\n<h1>Not saved</h1>\n<p>" +
                                std_of(html_escape(string(why))) +
                                "</p>\n</body></html>\n";
  // The status tells the client that the failure may pass, and no-store keeps caches from
  // repeating it to a later try.
  return new fixed_response(status_service_unavailable,
                            json ? "application/json" : "text/html",
                            str_of(text), "no-store");
}
