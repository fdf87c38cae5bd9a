/*
 * Reads a named cookie from a request's headers, builds the value of a Set-Cookie line, and
 * answers two questions about a URL that bear on cookies: whether it is https, and what its path
 * is. Nothing is decoded or escaped on the way in or out, so names, values and paths must already
 * be fit for a header.
 */
#include "cookies.h"

#include <cctype>
#include <string>

namespace {

// Only a is lowered, so b must be given in lower case.
bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return i == a.size() && b[i] == '\0';
}

bool separator(char c) { return c == ';' || c == ' ' || c == '\t'; }

}  // namespace

// Header names match in any case, cookie names exactly. When false is returned, value has not been
// changed.
bool request_cookie(map<string, string>* headers, const string& name,
                    string& value) {
  if (!headers) return false;
  std::string wanted = std_of(name);
  bool found = false;
  generator<string>* keys = headers->keys();
  string key;
  while (keys->get(key)) {
    if (!same_name(std_of(key), "cookie")) continue;
    string line;
    if (!headers->find(key, line)) continue;
    std::string text = std_of(line);
    size_t at = 0;
    while (at < text.size()) {
      while (at < text.size() && separator(text[at])) at++;
      // A blank ends a pair as a semicolon does, so a value reaches only to its first space or
      // tab.
      size_t end = at;
      while (end < text.size() && !separator(text[end])) end++;
      std::string pair = text.substr(at, end - at);
      // The first equals sign divides the pair: "k=a=b" has the name "k" and the value "a=b".
      size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.compare(0, eq, wanted) == 0 &&
          eq == wanted.size()) {
        std::string v = pair.substr(eq + 1);
        value = str_of(v);
        found = true;  // the last of several wins, like a later header
      }
      at = end;
    }
  }
  return found;
}

string set_cookie_value(const string& name, const string& value,
                        const string& path) {
  string line = name + "=" + value + "; Path=" + path;
  // Max-Age=0 makes the browser drop the cookie, so setting an empty value is how one is deleted.
  if (value.length() == 0) line = line + "; Max-Age=0";
  return line + "; HttpOnly; SameSite=Strict";
}

const char* const secure_cookie_mark = "; Secure";

bool secure_url(const std::string& url) {
  static const char scheme[] = "https://";
  if (url.size() < sizeof scheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof scheme; i++)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
      return false;
  return true;
}

string url_path(const string& url) {
  std::string text = std_of(url);
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return url;
  size_t slash = text.find('/', scheme + 3);
  if (slash == std::string::npos) return string("/");
  std::string path = text.substr(slash);
  return str_of(path);
}
