// JSON string literals, and the reader of flat request objects.
#include "json.h"

#include <cstdio>
#include <unordered_set>

#include "url_ops.h"
#include "utf8.h"

namespace {

const char hex_digits[] = "0123456789abcdef";

void quote_into(std::string& out, const char* chars, int n) {
  out += '"';
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += hex_digits[c >> 4];
          out += hex_digits[c & 15];
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else {
          // A JSON text is UTF-8: bytes that are not (a name or file name
          // kept from before names were checked) stand as U+FFFD.
          long point;
          int bytes;
          if (decode_utf8(reinterpret_cast<const unsigned char*>(chars), n, i,
                          point, bytes)) {
            out.append(chars + i, static_cast<size_t>(bytes));
            // The loop's own i++ steps over the last byte of the sequence, so only the others are
            // skipped here.
            i += bytes - 1;
          } else {
            out += "\\ufffd";
          }
        }
    }
  }
  out += '"';
}

// A cursor over text that the caller keeps alive; nothing is read at or past end_, so no closing
// NUL is needed. A method that fails may leave the cursor midway, so the caller gives up the whole
// parse instead of trying another reading.
class reader {
 public:
  reader(const char* text, int n) : p_(text), end_(text + n) {}

  void blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' ||
                         *p_ == '\r'))
      p_++;
  }
  // Blanks are skipped even when c is not there; only c itself stays unread then.
  bool take(char c) {
    blanks();
    if (p_ < end_ && *p_ == c) {
      p_++;
      return true;
    }
    return false;
  }
  bool at_end() {
    blanks();
    return p_ == end_;
  }
  bool peek(char c) {
    blanks();
    return p_ < end_ && *p_ == c;
  }

  // A string literal, decoded to UTF-8.
  bool text(std::string& out) {
    if (!take('"')) return false;
    out.clear();
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      // Control characters must come escaped; a raw line break inside a literal is refused.
      if (c < 0x20) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (p_ >= end_) return false;
      char e = *p_++;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
          }
          utf8(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;  // no closing quote
  }

  // A number, true, false or null, as its text.
  bool literal(std::string& out) {
    blanks();
    out.clear();
    for (const char* word : {"true", "false", "null"}) {
      std::string w(word);
      // The length is compared first, so that the copy never reaches past end_.
      if (static_cast<size_t>(end_ - p_) >= w.size() &&
          std::string(p_, w.size()) == w) {
        p_ += w.size();
        out = w;
        return true;
      }
    }
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') p_++;
    // Digits are required here, after a point and after an exponent sign, so "-", "1." and "2e+"
    // all fail.
    if (!digits()) return false;
    if (p_ < end_ && *p_ == '.') {
      p_++;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      p_++;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) p_++;
      if (!digits()) return false;
    }
    out.assign(start, p_ - start);
    return true;
  }

 private:
  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') p_++;
    return p_ > start;
  }
  bool hex4(unsigned& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; i++) {
      char c = *p_++;
      int v = hex_value(c);
      if (v < 0) return false;
      code = code * 16 + static_cast<unsigned>(v);
    }
    return true;
  }
  // Surrogates never get here, since text() joins or refuses them, and a joined pair is at most
  // 0x10ffff, which fits four bytes. For example 0x20ac takes three: e2 82 ac.
  static void utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::string json_quote(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  quote_into(out, s.data(), static_cast<int>(s.size()));
  return out;
}

std::string json_quote(const string& s) {
  std::string out;
  quote_into(out, s.get_chars(), s.length());
  return out;
}

// Returns null for anything but one flat object. Values are kept as text, so 5 and "5" end up the
// same, and a nested object or array fails because literal() knows neither.
map<string, string>* parse_json_object(const string& text) {
  // A request body is small; so is every object read here.
  const int longest = 64 * 1024;
  const int most_members = 64;
  if (text.length() > longest) return nullptr;
  reader in(text.get_chars(), text.length());
  if (!in.take('{')) return nullptr;
  map<string, string>* table = new map<string, string>(8);
  std::unordered_set<std::string> names;
  if (in.take('}')) return in.at_end() ? table : nullptr;
  for (;;) {
    std::string name, value;
    if (!in.text(name) || !in.take(':')) return nullptr;
    if (in.peek('"')) {
      if (!in.text(value)) return nullptr;
    } else if (!in.literal(value)) {
      return nullptr;
    }
    // A repeated name is refused, so no value silently wins over another. The name is counted once
    // inserted: the 64th member passes, the 65th fails.
    if (!names.insert(name).second ||
        static_cast<int>(names.size()) > most_members)
      return nullptr;
    table->add_new(str_of(name), str_of(value));
    // After a comma the loop demands another name, so a trailing comma is refused.
    if (in.take(',')) continue;
    if (in.take('}')) break;
    return nullptr;
  }
  // Anything but blanks after the closing brace spoils the whole text.
  return in.at_end() ? table : nullptr;
}
