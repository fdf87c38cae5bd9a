// The system's text type: an immutable value over a rope of shared
// representation nodes. Concatenation and substring copy no characters;
// hash() and get_chars() flatten (and keep the flat form). Every walk of a
// rope (indexing, reading, writing, flattening, comparing) goes down its
// nodes in a loop, so a rope of any depth costs no stack.
#ifndef ANTICHESS_STR_H
#define ANTICHESS_STR_H

#include <iosfwd>
#include <string>

#include "gc_object.h"
#include "generator.h"

class byte_buffer;
class flat_rep;

class string_rep : public gc_object {
 public:
  // The characters start .. start+len-1 of a representation.
  struct piece {
    const string_rep* rep;
    int start;
    int len;
  };

  virtual int length() const = 0;
  virtual char fetch(int i) const;
  virtual generator<char>* chars(int start, int len) const;
  virtual flat_rep* flat();
  // Writes the characters start .. start+len-1 to out in contiguous runs.
  virtual void write_to(std::ostream& out, int start, int len) const;
  // A node made of other nodes stores in out the pieces of them that hold
  // its characters start .. start+len-1 (at most two, in order) and answers
  // how many; a leaf (flat or empty) answers 0.
  virtual int parts(int, int, piece*) const { return 0; }
  // A leaf's characters; null for every other node.
  virtual const char* leaf_chars() const { return nullptr; }
};

class empty_rep : public string_rep {
 public:
  // Constant-initialised, so the shared instance exists before any other
  // static initialiser can make an empty string.
  constexpr empty_rep() {}
  int length() const override { return 0; }
  char fetch(int i) const override;
  generator<char>* chars(int start, int len) const override;
  void write_to(std::ostream&, int, int) const override {}
  static empty_rep* the();  // the one shared empty representation
};

class flat_rep : public string_rep {
 public:
  // Adopts buffer, which holds exactly length bytes (no terminating NUL).
  flat_rep(char* buffer, int length) : length_(length), buffer_(buffer) {}
  int length() const override { return length_; }
  char fetch(int i) const override { return buffer_[i]; }
  generator<char>* chars(int start, int len) const override;
  flat_rep* flat() override { return this; }
  void write_to(std::ostream& out, int start, int len) const override;
  const char* leaf_chars() const override { return buffer_; }
  unsigned hash() const;
  const char* ptr() const { return buffer_; }

 private:
  int length_;
  char* buffer_;
};

class concat_rep : public string_rep {
 public:
  concat_rep(string_rep* left, string_rep* right)
      : left_length_(left->length()),
        right_length_(right->length()),
        left_(left),
        right_(right) {}
  int length() const override { return left_length_ + right_length_; }
  int parts(int start, int len, piece* out) const override;

 private:
  int left_length_;
  int right_length_;
  string_rep* left_;
  string_rep* right_;
};

class substring_rep : public string_rep {
 public:
  substring_rep(string_rep* base, int start, int len)
      : start_(start), length_(len), base_(base) {}
  int length() const override { return length_; }
  int parts(int start, int len, piece* out) const override {
    out[0] = piece{base_, start_ + start, len};
    return 1;
  }

 private:
  int start_;
  int length_;
  string_rep* base_;
};

class string {
 public:
  string();
  string(char c);
  string(const char* s);
  string(const char* s, int n);
  explicit string(generator<char>* g);
  string(generator<char>* g, int n);
  explicit string(string_rep* r) : rep_(r) {}

  int length() const { return rep_->length(); }
  char operator[](int index) const;
  string operator+(const string& other) const;
  string append(char c) const;
  string substring(int start, int len) const;
  bool find_char(char c, int start, int& pos) const;
  generator<char>* chars() const { return rep_->chars(0, rep_->length()); }
  generator<char>* range(int start, int len) const;
  char* get_chars() const;
  int hash() const;
  int compare(const string& other) const;

  bool operator==(const string& other) const;
  bool operator!=(const string& other) const;
  bool operator<(const string& other) const { return compare(other) < 0; }
  bool operator<=(const string& other) const { return compare(other) <= 0; }
  bool operator>(const string& other) const { return compare(other) > 0; }
  bool operator>=(const string& other) const { return compare(other) >= 0; }

  string_rep* rep() const { return rep_; }
  // Writes the characters to out in contiguous runs.
  void write_to(std::ostream& out) const { rep_->write_to(out, 0, length()); }
  void write_to(byte_buffer& out) const;

 private:
  flat_rep* flatten() const;
  mutable string_rep* rep_;
};

std::ostream& operator<<(std::ostream& out, const string& s);

// Decimal text of n.
string string_of(long n);

// The value of a hexadecimal digit (either case), -1 for any other
// character.
int hex_value(char c);

// True when s is one to most decimal digits (a game's number: up to 20).
bool decimal_digits(const std::string& s, size_t most);

// The same characters as a standard string, and back, for code that works
// with the standard library's text.
std::string std_of(const string& s);
string str_of(const std::string& s);
string str_of(const byte_buffer& b);

#endif
