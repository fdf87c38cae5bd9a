#include "http_response.h"

#include <ctime>
#include <ostream>

#include "web_node.h"

string result_description(int code) {
  switch (code) {
    case 200:
      return "Ok";
    case 202:
      return "Accepted";
    case 204:
      return "No Response";
    case 301:
      return "Moved";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Server Overloaded";
    default:
      return "Unknown Result Code";
  }
}

int http_response::code() { return 200; }

void http_response::send(std::ostream& out) {
  int c = code();
  out << "HTTP/1.0 " << c << " " << result_description(c) << "\n";
  headers(out);
  out << "\r\n";
  body(out);
}

void http_response::headers(std::ostream& out) {
  out << "Server: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
         "Content-type: "
      << content_type() << "\n";
  int n;
  if (body_length(n)) out << "Content-length: " << n << "\n";
}

void http_response::body(std::ostream& out) {
  out << "<head><title>Default Response</title>\n<body>This is the default "
         "HTTP response\n";
}

bool http_response::body_length(int&) { return false; }

string http_response::content_type() { return "text/html"; }

void normal_response::body(std::ostream& out) {
  if (html)
    http_response::body(out);
  else
    out << "Default plain text response\n";
}

string normal_response::content_type() {
  return html ? "text/html" : "text/plain";
}

void simple_response::body(std::ostream& out) { out << text; }

void expired_response::headers(std::ostream& out) {
  normal_response::headers(out);
  std::time_t now = std::time(0);
  char* text = std::asctime(std::gmtime(&now));
  string date(text);
  // asctime ends its text with a newline; the header line gets exactly one.
  int len = date.length();
  while (len > 0 && (date[len - 1] == '\n')) len--;
  out << "Expires: " << date.substring(0, len) << "\n";
}

void error_response::body(std::ostream& out) { out << message; }

bool error_response::body_length(int& n) {
  n = message.length();
  return true;
}

// ---- web_node defaults ----

http_response* web_node::get(string, map<string, string>*) {
  return new simple_response(
      "<body>This is the default contents of a web node.", true);
}

generator<web_node*>* web_node::descendants() {
  return new null_generator<web_node*>;
}
