/*
 * Decodes the UTF-8 character at one position, refusing cut-off, overlong, surrogate and
 * out-of-range forms.
 */
#include "utf8.h"

bool decode_utf8(const unsigned char* text, int length, int at, long& point,
                 int& bytes) {
  unsigned char c = text[at];
  if (c < 0x80) {
    point = c;
    bytes = 1;
    return true;
  }
  long lowest;
  if (c >= 0xC2 && c <= 0xDF) {
    bytes = 2, point = c & 0x1F, lowest = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    bytes = 3, point = c & 0x0F, lowest = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    bytes = 4, point = c & 0x07, lowest = 0x10000;
  } else {
    return false;
  }
  if (at + bytes > length) return false;
  for (int k = 1; k < bytes; k++) {
    if ((text[at + k] & 0xC0) != 0x80) return false;
    point = (point << 6) | (text[at + k] & 0x3F);
  }
  // E0 80 80 has well-formed bytes but yields 0, below its lowest 0x800. On false, point and bytes
  // may already be changed.
  return point >= lowest && point <= 0x10FFFF &&
         !(point >= 0xD800 && point <= 0xDFFF);
}
