/*
 * Implements a string as a pointer to a shared representation: empty, flat, or a tree of
 * concatenations and substrings over others. Joining and cutting build a node instead of copying
 * the operands' characters, and reading goes down to the leaves. leaf_walk is that descent; the
 * rope iterator, flat and the writers all use it. flatten stores the flat form back in rep_, even
 * for a const string, so hash and get_chars change the representation but not the text. An
 * existing representation must therefore keep its characters, as other strings may hold it.
 */
#include "str.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "byte_buffer.h"
#include "check.h"
#include "template/array"

namespace {

// Goes over positions position_ to end_ - 1 of a buffer it does not copy. At the end get leaves c
// alone and returns false however often it is asked.
class Flat_Iter : public generator<char> {
 public:
  Flat_Iter(const char* buffer, int position, int end)
      : buffer_(buffer), position_(position), end_(end) {}
  bool get(char& c) override {
    if (position_ >= end_) return false;
    c = buffer_[position_++];
    return true;
  }

 private:
  const char* buffer_;
  int position_;
  int end_;
};

// The leaves under a stretch of a rope, left to right, each with the part
// of it that belongs to the stretch. The walk goes down the first part of
// each node; second parts wait on a stack in collector memory, so the
// rope's depth costs no C++ stack (and a walk that never forks allocates
// nothing).
class leaf_walk {
 public:
  leaf_walk(const string_rep* rep, int start, int len)
      : current_{rep, start, len} {}
  // The next leaf's characters, chars[start] .. chars[start+len-1] (len > 0)
  // and the leaf itself; false when the stretch is done.
  bool next(const string_rep*& leaf, int& start, int& len) {
    string_rep::piece within[2];
    for (;;) {
      // A used-up stretch ends here, both the one cleared after its leaf was handed out and an
      // empty one from parts; the next comes off the stack.
      if (current_.len <= 0) {
        if (pending_.length() == 0) return false;
        current_ = pending_.remove();
        continue;
      }
      int n = current_.rep->parts(current_.start, current_.len, within);
      if (n == 0) {
        // Copied before the length is cleared: the caller gets the leaf from p, while current_ is
        // already marked as done for the next call.
        string_rep::piece p = current_;
        current_.len = 0;
        if (p.rep->leaf_chars() == nullptr) continue;  // nothing in it
        leaf = p.rep;
        start = p.start;
        len = p.len;
        return true;
      }
      // For ("ab" + "cd") + "ef" the stack holds "ef" and then "cd" above it, so the leaves come
      // out as ab, cd, ef.
      if (n == 2) pending_.append(within[1]);
      current_ = within[0];
    }
  }

 private:
  string_rep::piece current_;
  array<string_rep::piece> pending_;
};

// The characters of a stretch of a rope, leaf by leaf.
class Rope_Iter : public generator<char> {
 public:
  Rope_Iter(const string_rep* rep, int start, int len)
      : walk_(rep, start, len), leaf_(nullptr), position_(0), end_(0) {}
  bool get(char& c) override {
    while (position_ >= end_) {
      int len;
      if (!walk_.next(leaf_, position_, len)) return false;
      // next sets position_ to an index within the leaf, so end_ counts in the leaf too and not in
      // the rope.
      end_ = position_ + len;
    }
    c = leaf_->leaf_chars()[position_++];
    return true;
  }

 private:
  leaf_walk walk_;
  const string_rep* leaf_;  // keeps the leaf's buffer alive
  int position_;
  int end_;
};

// The one shared empty representation. It holds no pointers and is never
// freed, so it lives in static storage; being constant-initialised, it is in
// place before any dynamic initialiser of any file runs.
empty_rep shared_empty_rep;
empty_rep* const shared_empty = &shared_empty_rep;

flat_rep* flat_copy(const char* s, int n) {
  char* buffer = static_cast<char*>(gc_allocate_atomic(n));
  if (n > 0) std::memcpy(buffer, s, n);
  return new flat_rep(buffer, n);
}

}  // namespace

// ---- representations ----

char string_rep::fetch(int i) const {
  const string_rep* r = this;
  piece within[2];
  while (r->parts(i, 1, within) > 0) {
    // A single character cannot lie across two parts, so the first part is the one that holds it,
    // and i becomes the index in that child.
    r = within[0].rep;
    i = within[0].start;
  }
  // Ends in the leaf's own fetch. A leaf class that did not override it would come back here
  // without end.
  return r->fetch(i);
}

generator<char>* string_rep::chars(int start, int len) const {
  return new Rope_Iter(this, start, len);
}

// Copies each leaf's part once, so a string built by many appends pays for one pass here and not
// for one at each append.
flat_rep* string_rep::flat() {
  int n = length();
  char* buffer = static_cast<char*>(gc_allocate_atomic(n));
  leaf_walk walk(this, 0, n);
  const string_rep* leaf;
  int start, len, at = 0;
  while (walk.next(leaf, start, len)) {
    std::memcpy(buffer + at, leaf->leaf_chars() + start, len);
    at += len;
  }
  return new flat_rep(buffer, n);
}

void string_rep::write_to(std::ostream& out, int start, int len) const {
  leaf_walk walk(this, start, len);
  const string_rep* leaf;
  int from, count;
  while (walk.next(leaf, from, count)) out.write(leaf->leaf_chars() + from, count);
}

char empty_rep::fetch(int) const {
  const bool FALSE = false;
  CHECK(FALSE, "fetch on empty string");
  return 0;
}

generator<char>* empty_rep::chars(int, int) const {
  return new null_generator<char>;
}

empty_rep* empty_rep::the() { return shared_empty; }

generator<char>* flat_rep::chars(int start, int len) const {
  return new Flat_Iter(buffer_, start, start + len);
}

void flat_rep::write_to(std::ostream& out, int start, int len) const {
  out.write(buffer_ + start, len);
}

// Under 4 bytes every character counts, as a signed char in base 17: "ab" gives 97 * 17 + 98 =
// 1747. From 4 bytes on, one or two big-endian words are read.
unsigned flat_rep::hash() const {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer_);
  int n = length_;
  if (n < 4) {
    unsigned h = 0;
    for (int i = 0; i < n; i++)
      h = h * 17 + static_cast<unsigned>(
                       static_cast<int>(static_cast<signed char>(buffer_[i])));
    return h;
  }
  auto word = [b](int at) {
    return (unsigned(b[at]) << 24) | (unsigned(b[at + 1]) << 16) |
           (unsigned(b[at + 2]) << 8) | unsigned(b[at + 3]);
  };
  if (n <= 7) return word(0);
  // The start of the last whole word counted from the front: 4 for n = 8 and n = 11, 8 for n = 12.
  // Other characters do not enter, so equal hashes do not mean equal strings.
  int k = 4 * ((n - 4) / 4);
  return word(0) + 8u * word(k);
}

int concat_rep::parts(int start, int len, piece* out) const {
  int L = left_length_;
  if (start + len <= L) {
    out[0] = piece{left_, start, len};
    return 1;
  }
  if (start >= L) {
    out[0] = piece{right_, start - L, len};
    return 1;
  }
  // The stretch crosses the join, and each child counts from its own 0. With left_length_ 5, start
  // 3 and len 4 give the left child's 3 and 4 and the right child's 0 and 1.
  out[0] = piece{left_, start, L - start};
  out[1] = piece{right_, 0, len - (L - start)};
  return 2;
}

// ---- string ----

string::string() : rep_(shared_empty) {}

string::string(char c) : rep_(flat_copy(&c, 1)) {}

string::string(const char* s) {
  int n = static_cast<int>(std::strlen(s));
  if (n == 0)
    rep_ = shared_empty;
  else
    rep_ = flat_copy(s, n);
}

string::string(const char* s, int n) : rep_(flat_copy(s, n)) {}

string::string(generator<char>* g) {
  array<char>* growth = new array<char>;
  char c;
  while (g->get(c)) growth->append(c);
  int n = growth->length();
  rep_ = flat_copy(growth->data(), n);
  // flat_copy has made its own copy by now, so the growing array can go.
  delete growth;
}

string::string(generator<char>* g, int n) {
  char* buffer = static_cast<char*>(gc_allocate_atomic(n));
  // The results of get are not tested: the caller must give a generator with at least n
  // characters.
  for (int i = 0; i < n; i++) g->get(buffer[i]);
  rep_ = new flat_rep(buffer, n);
}

char string::operator[](int index) const {
  ASSERT(index >= 0);
  ASSERT(index < length());
  return rep_->fetch(index);
}

string string::operator+(const string& other) const {
  return string(new concat_rep(rep_, other.rep_));
}

string string::append(char c) const {
  return string(new concat_rep(rep_, flat_copy(&c, 1)));
}

string string::substring(int first, int count) const {
  // Wide arithmetic, so that a huge len cannot wrap start + len around and
  // slip past the length check.
  long long start = first;
  long long len = count;
  long long my_length = length();
  CHECK(start >= 0, "invalid start in string::substring");
  CHECK(start + len <= my_length && len >= 0,
        "invalid length in string::substring");
  // Comes after the checks, so an empty substring must lie in range as well: first may equal the
  // length but not pass it.
  if (count == 0) return string();
  return string(new substring_rep(rep_, first, count));
}

bool string::find_char(char c, int start, int& pos) const {
  int n = length();
  if (start >= n) return false;
  if (start < 0) start = 0;
  if (const flat_rep* f = dynamic_cast<const flat_rep*>(rep_)) {
    const char* hit = static_cast<const char*>(std::memchr(
        f->ptr() + start, static_cast<unsigned char>(c), n - start));
    if (!hit) return false;
    // Counted from the beginning of the string, not from start. pos is written only when the
    // character is found.
    pos = static_cast<int>(hit - f->ptr());
    return true;
  }
  generator<char>* g = rep_->chars(start, n - start);
  char x;
  for (int i = start; g->get(x); i++)
    if (x == c) {
      pos = i;
      return true;
    }
  return false;
}

generator<char>* string::range(int start, int len) const {
  int n = length();
  // Clamps where substring would CHECK. Of 5 characters, (3, 10) gives the last 2, and (-2, 3)
  // gives the first 3, since moving a negative start does not shorten len.
  if (start < 0) start = 0;
  if (start > n) start = n;
  if (static_cast<long long>(start) + len > n) len = n - start;
  if (len < 0) len = 0;
  return rep_->chars(start, len);
}

flat_rep* string::flatten() const {
  flat_rep* f = rep_->flat();
  rep_ = f;
  return f;
}

char* string::get_chars() const {
  flat_rep* f = flatten();
  int n = f->length();
  // A flat buffer has no closing zero, so the C string needs n + 1 bytes of its own. Each call
  // makes a new copy, which the caller may change without touching the string.
  char* copy = static_cast<char*>(gc_allocate_atomic(n + 1));
  std::memcpy(copy, f->ptr(), n);
  copy[n] = 0;
  return copy;
}

int string::hash() const { return static_cast<int>(flatten()->hash()); }

int string::compare(const string& other) const {
  int n = length();
  int m = other.length();
  int shorter = n < m ? n : m;
  const flat_rep* fa = dynamic_cast<const flat_rep*>(rep_);
  const flat_rep* fb = dynamic_cast<const flat_rep*>(other.rep_);
  if (fa && fb) {
    const char* a = fa->ptr();
    const char* b = fb->ptr();
    for (int i = 0; i < shorter; i++) {
      // Characters compare as signed, so bytes from 0x80 up sort before ASCII: 0x80 counts as
      // -128. The iterator path below must keep the same order.
      signed char x = static_cast<signed char>(a[i]);
      signed char y = static_cast<signed char>(b[i]);
      if (x != y) return x - y;
    }
    return n - m;
  }
  generator<char>* ga = rep_->chars(0, shorter);
  generator<char>* gb = other.rep_->chars(0, shorter);
  char x, y;
  while (ga->get(x) && gb->get(y)) {
    if (x != y)
      return static_cast<signed char>(x) - static_cast<signed char>(y);
  }
  return n - m;
}

bool string::operator==(const string& other) const {
  if (rep_ == other.rep_) return true;
  // Different lengths settle the answer before any character is read.
  if (length() != other.length()) return false;
  return compare(other) == 0;
}

bool string::operator!=(const string& other) const {
  if (length() != other.length()) return true;
  return compare(other) != 0;
}

// ---- streams ----

void string::write_to(byte_buffer& out) const {
  // A string that is one leaf goes out in a single append; where leaf_chars gives null, the walk
  // finds the leaves.
  if (const char* flat = rep_->leaf_chars()) {
    out.append(flat, static_cast<size_t>(length()));
    return;
  }
  leaf_walk walk(rep_, 0, length());
  const string_rep* leaf;
  int from, count;
  while (walk.next(leaf, from, count))
    out.append(leaf->leaf_chars() + from, static_cast<size_t>(count));
}

std::ostream& operator<<(std::ostream& out, const string& s) {
  s.write_to(out);
  return out;
}

bool decimal_digits(const std::string& s, size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

string string_of(long n) {
  char buffer[32];
  // The longest 64-bit value takes 19 digits, a sign and the closing zero, 21 bytes in all.
  int len = std::snprintf(buffer, sizeof buffer, "%ld", n);
  return string(buffer, len);
}

std::string std_of(const string& s) {
  // The length is passed along, so zero bytes inside the text survive.
  return std::string(s.get_chars(), static_cast<size_t>(s.length()));
}

string str_of(const std::string& s) {
  return string(s.data(), static_cast<int>(s.size()));
}

string str_of(const byte_buffer& b) {
  return string(b.data(), static_cast<int>(b.size()));
}
