// An answer's bytes as they are written: an appendable run of characters
// in memory the buffer owns (plain malloc memory, never scanned by the
// collector, so it must only ever hold bytes: nothing of ours may be
// reachable only through it). Values are written with <<, in the same
// text a standard output stream with default settings gives them:
// integers in decimal (bool as 1 or 0), characters as themselves, floating
// point as "%g" does.
#ifndef ANTICHESS_BYTE_BUFFER_H
#define ANTICHESS_BYTE_BUFFER_H

#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <type_traits>

class string;

class byte_buffer {
  // The integer type a value is written as: an enumeration's underlying
  // type, any other integer's own.
  template <class T, bool = std::is_enum<T>::value>
  struct number_of {
    using type = T;
  };
  template <class T>
  struct number_of<T, true> {
    using type = std::underlying_type_t<T>;
  };

 public:
  byte_buffer() = default;
  ~byte_buffer();
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  byte_buffer(byte_buffer&& other) noexcept;
  byte_buffer& operator=(byte_buffer&& other) noexcept;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  // Bytes it holds room for without growing.
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // Forgets the bytes and keeps the memory for the next ones.
  void clear() { size_ = 0; }
  // Keeps the first n bytes only (all of them when there are fewer).
  void cut(size_t n) {
    if (n < size_) size_ = n;
  }
  // Forgets the bytes and hands the memory back.
  void release();
  // Room for at least n bytes in all without growing again.
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }

  void append(const char* bytes, size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity_) grow(size_ + n);
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void push_back(char c) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = c;
  }

  // Where the bytes equal to text[0 .. n-1] first start, from `from` on;
  // npos when they never do.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t find(const char* text, size_t n, size_t from = 0) const;
  // The bytes as a standard string (tests, and the few callers that want
  // one).
  std::string str() const { return std::string(data_, size_); }
  // Writes the bytes to a stream.
  void write_to(std::ostream& out) const;

  byte_buffer& operator<<(const char* s) {
    append(s, std::strlen(s));
    return *this;
  }
  byte_buffer& operator<<(char c) {
    push_back(c);
    return *this;
  }
  byte_buffer& operator<<(signed char c) {
    return *this << static_cast<char>(c);
  }
  byte_buffer& operator<<(unsigned char c) {
    return *this << static_cast<char>(c);
  }
  byte_buffer& operator<<(const std::string& s) {
    append(s.data(), s.size());
    return *this;
  }
  byte_buffer& operator<<(const string& s);
  byte_buffer& operator<<(const byte_buffer& b) {
    append(b.data(), b.size());
    return *this;
  }
  byte_buffer& operator<<(double d);

  // Every other integer type, and the unscoped enumerations (as their
  // numbers, like a stream).
  template <class T,
            std::enable_if_t<std::is_integral<T>::value ||
                                 (std::is_enum<T>::value &&
                                  std::is_convertible<T, long long>::value),
                             int> = 0>
  byte_buffer& operator<<(T n) {
    if (std::is_signed<typename number_of<T>::type>::value)
      append_signed(static_cast<long long>(n));
    else
      append_unsigned(static_cast<unsigned long long>(n));
    return *this;
  }

 private:
  void grow(size_t at_least);
  void append_signed(long long n);
  void append_unsigned(unsigned long long n);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

#endif
