// Numbers taken from request text (query fields, path words).
#ifndef ANTICHESS_REQUEST_NUMBER_H
#define ANTICHESS_REQUEST_NUMBER_H

#include <cctype>
#include <climits>

#include "str.h"

// The leading decimal number of s, read as atoi reads it (leading blanks,
// an optional sign, then digits; text without digits gives 0). Unlike atoi
// it never overflows: the magnitude stops growing at 10^15, far beyond any
// value a request may use, so range checks on the result stay meaningful.
inline long leading_decimal(const string& s) {
  const long cap = 1000000000000000L;
  int i = 0;
  int n = s.length();
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    i++;
  }
  long value = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    if (value < cap) value = value * 10 + (s[i] - '0');
    i++;
  }
  if (value > cap) value = cap;
  return negative ? -value : value;
}

// The same, limited to the int range (for move and player numbers).
inline int leading_int(const string& s) {
  long v = leading_decimal(s);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

#endif
