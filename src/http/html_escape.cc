// Character references for the five characters that are markup in HTML text
// and attribute values.
#include "html_escape.h"

// Text between markup characters is copied in runs, and plain_from is where the uncopied run
// starts. For "a&b", the match at i = 1 makes out "a&amp;" and plain_from 2; the tail "b" is added
// at the end.
string html_escape(string s) {
  int length = s.length();
  int plain_from = 0;
  string out;
  for (int i = 0; i < length; i++) {
    const char* reference = nullptr;
    switch (s[i]) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        reference = "&quot;";
        break;
      case '\'':
        reference = "&#39;";
        break;
      default:
        break;
    }
    if (!reference) continue;
    out = out + s.substring(plain_from, i - plain_from) + string(reference);
    plain_from = i + 1;
  }
  // Any replacement sets plain_from to at least 1, so 0 means there was nothing to escape.
  if (plain_from == 0) return s;
  return out + s.substring(plain_from, length - plain_from);
}
