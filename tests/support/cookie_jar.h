// A browser's cookies for tests that talk to the server over the wire: kept
// from an answer's Set-Cookie lines, and sent with every request whose
// target lies under the cookie's path.
#ifndef ANTICHESS_TESTS_COOKIE_JAR_H
#define ANTICHESS_TESTS_COOKIE_JAR_H

#include <map>
#include <regex>
#include <string>

struct cookie_jar {
  std::map<std::string, std::string> values;  // name -> value
  std::map<std::string, std::string> paths;   // name -> path

  // The Cookie header line for a request for target ("" for none).
  std::string line_for(const std::string& target) const {
    std::string line;
    for (const auto& v : values) {
      const std::string& path = paths.at(v.first);
      if (target.compare(0, path.size(), path) == 0)
        line += (line.empty() ? "" : "; ") + v.first + "=" + v.second;
    }
    return line.empty() ? "" : "Cookie: " + line + "\r\n";
  }
  // Takes the Set-Cookie lines of an answer's head; an empty value takes
  // a cookie away.
  void keep(const std::string& head) {
    static const std::regex set(
        "Set-Cookie: ([^=;\n]+)=([^;\n]*); Path=([^;\n]*)");
    for (auto it = std::sregex_iterator(head.begin(), head.end(), set);
         it != std::sregex_iterator(); ++it) {
      std::string name = (*it)[1].str();
      if ((*it)[2].str().empty()) {
        values.erase(name);
        paths.erase(name);
      } else {
        values[name] = (*it)[2].str();
        paths[name] = (*it)[3].str();
      }
    }
  }
  void clear() {
    values.clear();
    paths.clear();
  }
};

#endif
