// Taking request targets apart. None of these functions stops the process on
// request text: bad input is reported through results.
#include "url_ops.h"

#include <cstring>
#include <string>
#include <unordered_set>

#include "check.h"

const char* chars_in_place(const string& s) {
  const string_rep* r = s.rep();
  int start = 0, len = s.length();
  if (len == 0) return nullptr;
  for (;;) {
    if (const char* leaf = r->leaf_chars()) return leaf + start;
    string_rep::piece within[2];
    if (r->parts(start, len, within) != 1) return nullptr;
    r = within[0].rep;
    start = within[0].start;
  }
}

bool text_is(const string& s, const char* text) {
  size_t n = std::strlen(text);
  if (static_cast<size_t>(s.length()) != n) return false;
  if (n == 0) return true;
  if (const char* in = chars_in_place(s)) return std::memcmp(in, text, n) == 0;
  return s == string(text);
}

namespace {

// Where c first stands in s at or after start, as string::find_char
// answers; read in place when it can be.
bool find_in(const string& s, char c, int start, int& pos) {
  int n = s.length();
  const char* in = chars_in_place(s);
  if (!in || start >= n) return s.find_char(c, start, pos);
  if (start < 0) start = 0;
  const void* hit = std::memchr(in + start, static_cast<unsigned char>(c),
                                static_cast<size_t>(n - start));
  if (!hit) return false;
  pos = static_cast<int>(static_cast<const char*>(hit) - in);
  return true;
}

// The characters of a text one by one, read in place when they can be.
class text_reader {
 public:
  explicit text_reader(const string& s) : s_(s), in_(chars_in_place(s)) {}
  char operator[](int i) const { return in_ ? in_[i] : s_[i]; }

 private:
  const string& s_;
  const char* in_;
};

}  // namespace

string extract_pathname(string uri) {
  int length = uri.length();
  int end;
  if (!find_in(uri, '?', 0, end)) end = length;
  text_reader t(uri);
  int i = 0;
  while (i < length && t[i] == '/') i++;
  if (i >= end) return string();
  return uri.substring(i, end - i);
}

string extract_query(string uri) {
  int q;
  if (!find_in(uri, '?', 0, q)) return string();
  return uri.substring(q + 1, uri.length() - (q + 1));
}

// The bounds of the first component: leading '/' skipped, then the run of
// characters other than '/'. Both are 0 when s is empty or all '/'.
static void first_component_bounds(const string& s, int& start, int& end) {
  int length = s.length();
  text_reader t(s);
  start = 0;
  while (start < length && t[start] == '/') start++;
  if (start >= length) {
    start = end = 0;
    return;
  }
  end = start + 1;
  while (end < length && t[end] != '/') end++;
}

string first_component(string path) {
  int start, end;
  first_component_bounds(path, start, end);
  return extract_pathname(path.substring(start, end - start));
}

string rest_components(string path) {
  int start, end;
  first_component_bounds(path, start, end);
  int length = path.length();
  text_reader t(path);
  while (end < length && t[end] == '/') end++;
  return path.substring(end, length - end);
}

string last_component(string path) {
  int end = path.length();
  text_reader t(path);
  while (end > 0 && t[end - 1] == '/') end--;
  int start = end;
  while (start > 0 && t[start - 1] != '/') start--;
  if (start < end) return path.substring(start, end - start);
  return string();
}

string extension(string name) {
  int last = name.length() - 1;
  while (last > 0 && name[last] == '/') last--;
  int p = last - 1;
  while (p > 0 && name[p] != '/' && name[p] != '.') p--;
  if (p >= 0 && name[p] == '.') return name.substring(p + 1, last - p);
  return string();
}

namespace {

// Yields the percent-decoded characters of a text; stops early, marked
// broken, at a '%' not followed by two hexadecimal digits.
class unescaping_generator : public generator<char> {
 public:
  explicit unescaping_generator(string in)
      : broken_(false), position_(0), end_(in.length()), in_(in) {}

  bool get(char& c) override {
    if (position_ >= end_) return false;
    char here = in_[position_];
    if (here != '%') {
      c = here;
      position_++;
      return true;
    }
    int high = position_ + 2 < end_ ? hex_value(in_[position_ + 1]) : -1;
    int low = position_ + 2 < end_ ? hex_value(in_[position_ + 2]) : -1;
    if (high >= 0 && low >= 0) {
      c = static_cast<char>(16 * high + low);
      position_ += 3;
      return true;
    }
    broken_ = true;
    position_ = end_;
    return false;
  }
  bool broken() const { return broken_; }

 private:
  bool broken_;
  int position_;
  int end_;
  string in_;
};

}  // namespace

bool unescape_uri(string in, string& out) {
  // Without a '%' the text decodes to itself.
  int percent;
  if (!find_in(in, '%', 0, percent)) {
    out = in;
    return true;
  }
  unescaping_generator* g = new unescaping_generator(in);
  string decoded(g);
  if (g->broken()) return false;
  out = decoded;
  return true;
}

string escape_uri(string s) { return s; }

map<string, string>* parse_query(string query) {
  int length = query.length();
  const char* text = chars_in_place(query);
  if (!text) text = query.get_chars();
  int pieces = 1;
  for (int i = 0; i < length; i++)
    if (text[i] == '&') pieces++;
  // A slot a pair, and the keys taken so far in a table of their own: the
  // string hash looks at only a few of a key's bytes, so keys that differ
  // elsewhere would share a slot and make each look-up a walk.
  map<string, string>* table = new map<string, string>(pieces);
  std::unordered_set<std::string> taken;
  bool key_seen = false;
  string key;
  int start = 0;
  for (int i = 0; i <= length; i++) {
    char c = i < length ? text[i] : '&';
    if (i < length && c == '=') {
      if (key_seen) return nullptr;
      if (!unescape_uri(query.substring(start, i - start), key)) return nullptr;
      key_seen = true;
      start = i + 1;
    } else if (c == '&') {
      if (!key_seen) {
        if (i == length) break;  // a last piece without '=' is ignored
        return nullptr;
      }
      string value;
      if (!unescape_uri(query.substring(start, i - start), value))
        return nullptr;
      if (value.length() != 0) {
        // A key named twice makes the query malformed, like the other
        // malformed forms: the caller sees null.
        if (!taken.insert(std::string(key.get_chars(), key.length())).second)
          return nullptr;
        table->add_new(key, value);
      }
      start = i + 1;
      key_seen = false;
    }
  }
  return table;
}

// One pass: every character but '/' is kept, in order.
string safeify_filename(string name) {
  int slash;
  if (!name.find_char('/', 0, slash)) return name;
  int length = name.length();
  const char* in = name.get_chars();
  char* out = static_cast<char*>(gc_allocate_atomic(length));
  int kept = 0;
  for (int i = 0; i < length; i++)
    if (in[i] != '/') out[kept++] = in[i];
  if (kept == 0) return string();
  return string(new flat_rep(out, kept));
}
