// An answer's bytes as tests write them with bare LFs, with the line ends
// the server sends: CR LF after the status and each header line (the head
// ends at the first "\n\r\n"; a text without one is all head), the body
// as it is.
#ifndef ANTICHESS_TEST_STANDARD_LINES_H
#define ANTICHESS_TEST_STANDARD_LINES_H

#include <string>

namespace testing_support {

inline std::string standard_lines(const std::string& bare) {
  size_t end = bare.find("\n\r\n");
  size_t head = end == std::string::npos ? bare.size() : end + 1;
  std::string out;
  for (size_t i = 0; i < head; i++) {
    if (bare[i] == '\n' && (i == 0 || bare[i - 1] != '\r')) out += '\r';
    out += bare[i];
  }
  return out + bare.substr(head);
}

}  // namespace testing_support

#endif
