// The journal's format: its keywords, its fields' escapes and its lines.
#include "journal_format.h"

#include "check.h"

// Turns a record into one line of words separated by single spaces, and its escaped fields back
// into strings. Escaping keeps spaces, line breaks and control characters out of each field, so a
// reader can split the text at newlines and a line at spaces before it unescapes anything.
const char* const journal_version_line = "antichess-journal 1";

const journal_keyword* journal_keyword_named(const std::string& name) {
  for (const journal_keyword& k : journal_keywords)
    if (name == k.name) return &k;
  return nullptr;
}

std::string journal_escape(const string& field) {
  // An empty field would leave no word between two spaces. A lone % can stand for it because a
  // real percent sign is written %25.
  if (field.length() == 0) return "%";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  char* chars = field.get_chars();
  for (int i = 0; i < field.length(); i++) {
    // Unsigned, since a negative char would pass the test below and index outside digits.
    unsigned char c = static_cast<unsigned char>(chars[i]);
    if (c <= 0x20 || c == '%' || c == 0x7f) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool journal_unescape(const std::string& text, string& field) {
  if (text == "%") {
    field = string();
    return true;
  }
  if (text.empty()) return false;
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (c != '%') {
      out += static_cast<char>(c);
      continue;
    }
    // Both hex digits must be there: in "%4" i + 2 equals the size, 2.
    if (i + 2 >= text.size()) return false;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  field = str_of(out);
  return true;
}

std::string journal_line(const journal_keyword& keyword, long long wall_ms,
                         const long long clocks[2],
                         const array<string>& fields) {
  // The reader would refuse the record, and every one after it.
  CHECK(fields.length() == keyword.field_count(),
        "a journal record with other fields than its keyword's");
  std::string line = keyword.name;
  line += " " + std::to_string(wall_ms) + " " + std::to_string(clocks[0]) +
          " " + std::to_string(clocks[1]);
  for (int i = 0; i < fields.length(); i++)
    line += " " + journal_escape(fields[i]);
  line += "\n";
  return line;
}
