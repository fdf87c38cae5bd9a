// Parsing a request head: the method, the target, the protocol and, in the
// full form, the header lines up to the empty line.
#include "request_head.h"

#include <cctype>
#include <iostream>
#include <sstream>

#include "html_escape.h"
#include "http_response.h"

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// The text with leading and trailing whitespace removed.
std::string trim(const std::string& s) {
  size_t start = 0, end = s.size();
  while (start < end && is_space(s[start])) start++;
  while (end > start && is_space(s[end - 1])) end--;
  return s.substr(start, end - start);
}

string text(const std::string& s) {
  return string(s.data(), static_cast<int>(s.size()));
}

// A word: skip whitespace (line ends included), then take the longest run
// of other characters.
void read_word(std::istream& in, std::string& word) {
  word.clear();
  in >> std::ws;
  for (;;) {
    int next = in.peek();
    if (next == EOF || is_space(static_cast<char>(next))) return;
    word.push_back(static_cast<char>(in.get()));
  }
}

// The rest of the line up to the next newline, which is consumed and
// dropped (a carriage return before it stays). False, reading nothing, when
// the input is already at its end.
bool read_rest_of_line(std::istream& in, std::string& line) {
  line.clear();
  if (in.peek() == EOF) return false;
  std::getline(in, line);
  return true;
}

}  // namespace

request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug) {
  request_head head;  // incomplete until decided
  std::istringstream in(bytes);
  // A read that ran into the end of the bytes so far: with more to come the
  // outcome is not known yet.
  auto cut_short = [&]() { return in.eof() && !input_ended; };

  std::string method;
  read_word(in, method);
  if (cut_short()) return head;
  head.result = request_head::close_silent;
  if (method != "GET" && method != "POST") return head;

  std::string target;
  read_word(in, target);
  if (cut_short()) return request_head();
  if (target.empty() || target[0] != '/') return head;

  std::string rest;
  bool got = read_rest_of_line(in, rest);
  if (cut_short()) return request_head();
  if (!got) return head;
  std::string protocol = trim(rest);
  if (debug) std::cerr << method << " " << target << rest << "\n";

  head.target = text(target);
  head.headers = new map<string, string>(0);
  // HTTP/1.1 is answered exactly like HTTP/1.0: every browser sends it.
  if (protocol == "HTTP/1.0" || protocol == "HTTP/1.1") {
    head.full = true;
    std::string line;
    for (;;) {
      got = read_rest_of_line(in, line);
      if (cut_short()) return request_head();
      if (!got) return head;  // a header block must end with an empty line
      if (line.empty() || line == "\r") break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        string trimmed = text(trim(line));
        if (debug) std::cerr << "Invalid header line: \"" << trimmed << "\"\n";
        head.result = request_head::answer;
        head.error = new error_response(
            status_bad_request,
            string("Invalid header line: \"") + html_escape(trimmed) + "\"\n");
        return head;
      }
      string name = text(line.substr(0, colon));
      string value = text(trim(line.substr(colon + 1)));
      string old;
      if (head.headers->find(name, old))
        head.headers->store(name, old + " " + value);
      else
        head.headers->add(name, value);
      if (debug) std::cerr << line << "\n";
    }
  } else if (!protocol.empty()) {
    string message = string("<b>Don't know how to handle protocol \"") +
                     html_escape(text(protocol)) + "\"</b>\n";
    if (debug) std::cerr << message;
    head.result = request_head::answer;
    head.full = true;
    head.error = new error_response(status_not_implemented, message);
    return head;
  }
  head.result = request_head::serve;
  std::streamoff at = in.eof() ? -1 : static_cast<std::streamoff>(in.tellg());
  head.consumed =
      at < 0 ? static_cast<int>(bytes.size()) : static_cast<int>(at);
  return head;
}
