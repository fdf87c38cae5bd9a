// A standard output stream that appends to a byte_buffer: for the few
// writers that only know streams (a move or a panel of a kind the pages do
// not write themselves) when their text goes into an answer's buffer.
#ifndef ANTICHESS_BUFFER_STREAM_H
#define ANTICHESS_BUFFER_STREAM_H

#include <ostream>
#include <streambuf>

#include "byte_buffer.h"

// Appends what a stream writes to a byte_buffer.
class buffer_streambuf : public std::streambuf {
 public:
  explicit buffer_streambuf(byte_buffer& to) : to_(to) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      to_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    to_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  byte_buffer& to_;
};

// The buffer is a base made before the stream that writes through it.
class buffer_stream : private buffer_streambuf, public std::ostream {
 public:
  explicit buffer_stream(byte_buffer& to)
      : buffer_streambuf(to),
        std::ostream(static_cast<buffer_streambuf*>(this)) {}
};

#endif
