/*
 * Holds bytes in one malloc'd block that grows by at least doubling, with size_ counting the bytes
 * in use and capacity_ those allocated. A move hands the block over and leaves the source empty
 * but usable. Numbers are first written to a small local array and then appended.
 */
#include "byte_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "check.h"
#include "str.h"

byte_buffer::~byte_buffer() { std::free(data_); }

byte_buffer::byte_buffer(byte_buffer&& other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
}

byte_buffer& byte_buffer::operator=(byte_buffer&& other) noexcept {
  // Without this test a self-move would free the very block it is about to keep.
  if (this == &other) return *this;
  std::free(data_);
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  return *this;
}

void byte_buffer::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// Starting from 1024, a need of 1500 gives 2048 and a need of 5000 gives 5000.
void byte_buffer::grow(size_t at_least) {
  size_t want = capacity_ < 1024 ? 1024 : capacity_ * 2;
  if (want < at_least) want = at_least;
  char* bigger = static_cast<char*>(std::realloc(data_, want));
  CHECK(bigger != nullptr, "out of memory");
  data_ = bigger;
  capacity_ = want;
}

size_t byte_buffer::find(const char* text, size_t n, size_t from) const {
  if (n == 0) return from <= size_ ? from : npos;
  // memchr looks only where n bytes still fit: with size_ 10, n 3 and at 0 it scans 8 bytes,
  // places 0 to 7.
  for (size_t at = from; at + n <= size_; at++) {
    const void* first = std::memchr(data_ + at, text[0], size_ - n + 1 - at);
    if (!first) return npos;
    at = static_cast<size_t>(static_cast<const char*>(first) - data_);
    if (std::memcmp(data_ + at, text, n) == 0) return at;
  }
  return npos;
}

void byte_buffer::write_to(std::ostream& out) const {
  out.write(data_, static_cast<std::streamsize>(size_));
}

byte_buffer& byte_buffer::operator<<(const string& s) {
  s.write_to(*this);
  return *this;
}

byte_buffer& byte_buffer::operator<<(double d) {
  // A stream's default: six significant digits, fixed or exponent form
  // whichever is shorter, as printf's %g.
  char text[64];
  int n = std::snprintf(text, sizeof text, "%g", d);
  append(text, static_cast<size_t>(n));
  return *this;
}

void byte_buffer::append_unsigned(unsigned long long n) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  // Digits are filled in from the end, lowest first; testing after the first round makes 0 come
  // out as "0".
  do {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  append(at, static_cast<size_t>(end - at));
}

void byte_buffer::append_signed(long long n) {
  if (n >= 0) {
    append_unsigned(static_cast<unsigned long long>(n));
    return;
  }
  push_back('-');
  // The magnitude of the least value does not fit a long long.
  append_unsigned(0ULL - static_cast<unsigned long long>(n));
}
