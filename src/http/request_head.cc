// Parsing a request head: the method, the target, the protocol and, in the
// full form, the header lines up to the empty line.
#include "request_head.h"

#include <cctype>
#include <cstring>
#include <iostream>
#include <unordered_map>
#include <vector>

#include "html_escape.h"
#include "http_response.h"
#include "request.h"

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// The text with leading and trailing whitespace removed.
std::string trim(const std::string& s) {
  size_t start = 0, end = s.size();
  while (start < end && is_space(s[start])) start++;
  while (end > start && is_space(s[end - 1])) end--;
  return s.substr(start, end - start);
}

// The head's bytes read from the start, as a stream over them would read
// them: a read that runs into their end marks it (eof), and a marked
// reader is at the end.
struct head_reader {
  explicit head_reader(const std::string& b) : bytes(b) {}
  bool at_end() {
    if (at < bytes.size()) return false;
    eof = true;
    return true;
  }
  bool eof_seen() const { return eof; }
  size_t position() const { return at; }

  const std::string& bytes;
  size_t at = 0;
  bool eof = false;
};

// A word: skip whitespace (line ends included), then take the longest run
// of other characters.
void read_word(head_reader& in, std::string& word) {
  word.clear();
  while (!in.at_end() && is_space(in.bytes[in.at])) in.at++;
  size_t start = in.at;
  while (!in.at_end() && !is_space(in.bytes[in.at])) in.at++;
  word.assign(in.bytes, start, in.at - start);
}

// The rest of the line up to the next newline, which is consumed and
// dropped (a carriage return before it stays). False, reading nothing, when
// the input is already at its end.
bool read_rest_of_line(head_reader& in, std::string& line) {
  line.clear();
  if (in.at_end()) return false;
  size_t end = in.bytes.find('\n', in.at);
  if (end == std::string::npos) {
    line.assign(in.bytes, in.at, std::string::npos);
    in.at = in.bytes.size();
    in.eof = true;
    return true;
  }
  line.assign(in.bytes, in.at, end - in.at);
  in.at = end + 1;
  return true;
}

// Refuses the head as beyond the limits.
request_head& too_large(request_head& head) {
  head.result = request_head::answer;
  head.full = true;
  head.error = new error_response(status_bad_request, head_too_large);
  return head;
}

// Header lines whose values are secrets (a seat's key rides in a cookie):
// the debug trace shows their names only.
bool secret_header(const std::string& name) {
  static const char* const secret[] = {"cookie", "set-cookie", "authorization",
                                       "proxy-authorization"};
  std::string lower;
  for (char c : trim(name))
    lower.push_back(
        static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (const char* s : secret)
    if (lower == s) return true;
  return false;
}

// What the server does with a request's method.
enum class method_use {
  not_a_method,  // not a token: not HTTP at all, closed without a byte
  served,        // GET, HEAD, POST
  other_http,    // a method of HTTP the server does not serve: 405
  unknown        // any other token (a lower-case "get" too): 501
};

// The methods of HTTP's registry that the server does not serve.
const char* const other_http_methods[] = {
    "ACL",        "BASELINE-CONTROL", "BIND",           "CHECKIN",
    "CHECKOUT",   "CONNECT",          "COPY",           "DELETE",
    "LABEL",      "LINK",             "LOCK",           "MERGE",
    "MKACTIVITY", "MKCALENDAR",       "MKCOL",          "MKREDIRECTREF",
    "MKWORKSPACE", "MOVE",            "OPTIONS",        "ORDERPATCH",
    "PATCH",      "PRI",              "PROPFIND",       "PROPPATCH",
    "PUT",        "QUERY",            "REBIND",         "REPORT",
    "SEARCH",     "TRACE",            "UNBIND",         "UNCHECKOUT",
    "UNLINK",     "UNLOCK",           "UPDATE",         "UPDATEREDIRECTREF",
    "VERSION-CONTROL"};

method_use use_of(const std::string& method) {
  if (method == "GET" || method == "HEAD" || method == "POST")
    return method_use::served;
  for (const char* m : other_http_methods)
    if (method == m) return method_use::other_http;
  static const char* const marks = "!#$%&'*+-.^_`|~";
  for (char c : method)
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        (c == '\0' || !std::strchr(marks, c)))
      return method_use::not_a_method;
  return method_use::unknown;
}

// The refusal of a whole head whose method is not served.
request_head& refuse_method(request_head& head, method_use use) {
  head.result = request_head::refuse;
  head.full = true;
  string quoted = string("\"") + html_escape(head.method) + "\"";
  if (use == method_use::other_http)
    head.error = new not_allowed_response(
        string("<b>The method ") + quoted + " is not allowed here: " +
            "use GET, HEAD or POST</b>\n",
        served_methods);
  else
    head.error = new error_response(
        status_not_implemented,
        string("<b>Don't know how to handle method ") + quoted + "</b>\n");
  return head;
}

}  // namespace

const char* const served_methods = "GET, HEAD, POST";

bool find_header(map<string, string>* headers, const char* name,
                 string& value) {
  if (!headers) return false;
  generator<string>* keys = headers->keys();
  string key;
  while (keys->get(key)) {
    int n = key.length();
    int i = 0;
    for (; i < n && name[i]; i++)
      if (std::tolower(static_cast<unsigned char>(key[i])) != name[i]) break;
    if (i == n && name[i] == '\0') return headers->find(key, value);
  }
  return false;
}

request* request_of(const request_head& head, const char* peer) {
  request::verb method = head.post        ? request::post
                         : head.head_only ? request::head
                                          : request::get;
  return new request(method, head.target, head.headers, head.body,
                     string(peer));
}

const char* const head_too_large = "<b>Request head too large</b>\n";

int longest_line(const std::string& bytes, int n) {
  int longest = 0, run = 0;
  for (int i = 0; i < n; i++) {
    if (bytes[i] == '\n') {
      run = 0;
    } else if (++run > longest) {
      longest = run;
    }
  }
  return longest;
}

request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug) {
  request_head head;  // incomplete until decided
  head_reader in(bytes);
  // A read that ran into the end of the bytes so far: with more to come the
  // outcome is not known yet.
  auto cut_short = [&]() { return in.eof_seen() && !input_ended; };
  // A refusal that quotes the request is given only for a head within the
  // line limit.
  auto lines_too_long = [&]() {
    int read = in.eof_seen() ? static_cast<int>(bytes.size())
                             : static_cast<int>(in.position());
    return longest_line(bytes, read) > max_head_line;
  };

  std::string method;
  read_word(in, method);
  if (cut_short()) return head;
  head.result = request_head::close_silent;
  method_use use = use_of(method);
  if (method.empty() || use == method_use::not_a_method) return head;
  head.method = str_of(method);
  head.post = method == "POST";
  head.head_only = method == "HEAD";

  // A method that is not served is answered whatever its target is ("*"
  // for OPTIONS, host:port for CONNECT); a served one needs a path.
  std::string target;
  read_word(in, target);
  if (cut_short()) return request_head();
  if (target.empty()) return head;
  if (use == method_use::served && target[0] != '/') return head;

  std::string rest;
  bool got = read_rest_of_line(in, rest);
  if (cut_short()) return request_head();
  if (!got) return head;
  std::string protocol = trim(rest);
  if (debug) std::cerr << method << " " << target << rest << "\n";

  head.target = str_of(target);
  head.protocol = str_of(protocol);
  head.headers = new map<string, string>(0);
  // HTTP/1.1 is answered exactly like HTTP/1.0: every browser sends it.
  if (protocol == "HTTP/1.0" || protocol == "HTTP/1.1") {
    head.full = true;
    std::string line;
    // The values of each name, joined in order by single spaces, and the
    // names in the order they first came.
    std::unordered_map<std::string, size_t> index_of;
    std::vector<std::string> names, values;
    for (int lines = 0;; lines++) {
      got = read_rest_of_line(in, line);
      if (cut_short()) return request_head();
      if (!got) return head;  // a header block must end with an empty line
      if (line.empty() || line == "\r") break;
      if (lines == max_header_lines) return too_large(head);
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        if (lines_too_long()) return too_large(head);
        string trimmed = str_of(trim(line));
        if (debug) std::cerr << "Invalid header line: \"" << trimmed << "\"\n";
        head.result = request_head::answer;
        head.error = new error_response(
            status_bad_request,
            string("Invalid header line: \"") + html_escape(trimmed) + "\"\n");
        return head;
      }
      std::string name = line.substr(0, colon);
      std::string value = trim(line.substr(colon + 1));
      auto known = index_of.emplace(name, names.size());
      if (known.second) {
        names.push_back(name);
        values.push_back(value);
      } else {
        values[known.first->second] += " " + value;
      }
      if (debug) {
        if (secret_header(name))
          std::cerr << name << ": (hidden)\n";
        else
          std::cerr << line << "\n";
      }
    }
    for (size_t i = 0; i < names.size(); i++)
      head.headers->add_new(str_of(names[i]), str_of(values[i]));
  } else if (!protocol.empty()) {
    if (lines_too_long()) return too_large(head);
    string message = string("<b>Don't know how to handle protocol \"") +
                     html_escape(str_of(protocol)) + "\"</b>\n";
    if (debug) std::cerr << message;
    head.result = request_head::answer;
    head.full = true;
    head.error = new error_response(status_not_implemented, message);
    return head;
  }
  int consumed = in.eof_seen() ? static_cast<int>(bytes.size())
                               : static_cast<int>(in.position());
  if (consumed > max_head_size || longest_line(bytes, consumed) > max_head_line)
    return too_large(head);
  head.consumed = consumed;
  // The one-line form is GET's and POST's: any other method is answered
  // in full, so that a HEAD's answer is not empty.
  if (use != method_use::served) return refuse_method(head, use);
  if (head.head_only) head.full = true;
  head.result = request_head::serve;
  return head;
}

// ---- reading progress and body framing ----

void request_progress::took(const char* bytes, long n) {
  for (long i = 0; i < n; i++) {
    if (bytes[i] == '\n') {
      line_run = 0;
      line_ended = true;
    } else if (++line_run > longest) {
      longest = line_run;
    }
  }
}

bool request_progress::over(size_t size) const {
  return static_cast<int>(size) > max_head_size || longest > max_head_line;
}

bool request_progress::worth_parsing(size_t size, bool input_ended) {
  if (parsed && !line_ended && !input_ended && !over(size) && size > 64)
    return false;
  parsed = true;
  line_ended = false;
  return true;
}

body_framing frame_body(request_head& head, const std::string& bytes,
                        bool input_ended, request_progress& progress,
                        http_response** refusal) {
  if (progress.body_wanted < 0) {
    string text;
    long wanted = 0;
    if (find_header(head.headers, "content-length", text)) {
      bool digits = text.length() > 0 && text.length() <= 9;
      for (int i = 0; digits && i < text.length(); i++) {
        digits = text[i] >= '0' && text[i] <= '9';
        wanted = wanted * 10 + (text[i] - '0');
      }
      if (!digits) {
        *refusal =
            new error_response(status_bad_request, "Invalid Content-Length\n");
        return body_framing::bad_length;
      }
    }
    if (wanted > max_body_size) {
      *refusal =
          new error_response(status_too_large, "Request body too large\n");
      return body_framing::too_large;
    }
    progress.body_wanted = wanted;
  }
  size_t have = bytes.size() - static_cast<size_t>(head.consumed);
  if (have < static_cast<size_t>(progress.body_wanted))
    return input_ended ? body_framing::cut_short : body_framing::more;
  head.body = string(bytes.data() + head.consumed,
                     static_cast<int>(progress.body_wanted));
  return body_framing::whole;
}
