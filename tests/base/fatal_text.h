// Expected texts of fatal checks, as regular expressions for death tests.
// The file part of an assertion line is whatever path the compiler was
// given, so the patterns match on its tail and accept any line number.
#ifndef ANTICHESS_TESTS_FOUNDATION_FATAL_TEXT_H
#define ANTICHESS_TESTS_FOUNDATION_FATAL_TEXT_H

#include <string>

namespace fatal_text {

// The literal text s as a POSIX extended regular expression.
inline std::string literal(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::string("\\.[](){}*+?^$|").find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

inline std::string assertion_line(const std::string& file_tail,
                                  const std::string& cond) {
  return "[^\n]*" + literal(file_tail) + ":[0-9]+: failed assertion `" +
         literal(cond) + "'\n";
}

// The whole error output of a plain assertion: the assertion line only.
inline std::string assertion_only(const std::string& file_tail,
                                  const std::string& cond) {
  return "^" + assertion_line(file_tail, cond) + "$";
}

// The whole error output of a failed CHECK: the CHECK line, then the
// assertion line.
inline std::string check_failure(const std::string& message,
                                 const std::string& file_tail,
                                 const std::string& cond) {
  return "^\nCHECK FAILED: " + literal(message) + "\n" +
         assertion_line(file_tail, cond) + "$";
}

}  // namespace fatal_text

#endif
