// Reading UTF-8 text one character at a time.
#ifndef ANTICHESS_UTF8_H
#define ANTICHESS_UTF8_H

// The code point of the UTF-8 sequence at text[at], and its length in
// bytes; false when the bytes there are not UTF-8 (a stray or missing
// continuation byte, a longer form than needed, a surrogate, beyond
// U+10FFFF).
bool decode_utf8(const unsigned char* text, int length, int at, long& point,
                 int& bytes);

#endif
