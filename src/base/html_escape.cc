// Character references for the five characters that are markup in HTML text
// and attribute values.
#include "html_escape.h"

#include <climits>
#include <cstring>

#include "check.h"

namespace {

// The reference that stands for c, or null when c stands for itself.
const char* reference_for(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return nullptr;
  }
}

}  // namespace

// One pass to size the result, one to fill it: the escaped text is a single
// flat node, however many references it holds.
string html_escape(string s) {
  int length = s.length();
  const char* in = s.get_chars();
  long long escaped_length = 0;
  for (int i = 0; i < length; i++) {
    const char* reference = reference_for(in[i]);
    escaped_length += reference ? std::strlen(reference) : 1;
  }
  if (escaped_length == length) return s;
  CHECK(escaped_length <= INT_MAX, "escaped text too long for a string");
  char* out = static_cast<char*>(gc_allocate_atomic(escaped_length));
  char* at = out;
  for (int i = 0; i < length; i++) {
    if (const char* reference = reference_for(in[i])) {
      size_t n = std::strlen(reference);
      std::memcpy(at, reference, n);
      at += n;
    } else {
      *at++ = in[i];
    }
  }
  return string(new flat_rep(out, static_cast<int>(escaped_length)));
}
