// Reading a journal's text back into its records.
#include "journal_reader.h"

#include <vector>

namespace {

// A decimal number, perhaps negative, that fits a long long.
bool parse_number(const std::string& text, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    i++;
  }
  // Refuses an empty text or a lone minus. With at most 18 digits v stays below 10^18, so the sum
  // cannot overflow a long long.
  if (i == text.size() || text.size() - i > 18) return false;
  long long v = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// One whole line as a record; false when it is not one.
bool parse_line(const std::string& line, journal_record* r,
                std::string& why) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t space = line.find(' ', start);
    // For the last word space is npos, and substr stops at the line's end. Two spaces in a row
    // give an empty word, which no number or field accepts.
    words.push_back(line.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  const journal_keyword* kind =
      words.empty() ? nullptr : journal_keyword_named(words[0]);
  if (kind == nullptr) {
    why = "unknown record \"" + words[0].substr(0, 20) + "\"";
    return false;
  }
  // The four words before the fields are the keyword, the wall time and the two clocks.
  if (static_cast<int>(words.size()) != 4 + kind->field_count()) {
    why = words[0] + " record with " + std::to_string(words.size()) +
          " fields";
    return false;
  }
  r->keyword = string(words[0].data(), static_cast<int>(words[0].size()));
  r->kind = kind;
  if (!parse_number(words[1], r->wall_ms) ||
      !parse_number(words[2], r->clocks[0]) ||
      !parse_number(words[3], r->clocks[1])) {
    why = words[0] + " record with a bad time or clock";
    return false;
  }
  for (size_t i = 4; i < words.size(); i++) {
    string field;
    if (!journal_unescape(words[i], field)) {
      why = words[0] + " record with a badly escaped field";
      return false;
    }
    r->fields.append(field);
  }
  return true;
}

}  // namespace

// A result is set only once at least one record has been read: whole, torn or broken. The earlier
// returns leave it as constructed and give the reason in why.
journal_reading* read_journal(const std::string& text) {
  journal_reading* r = new journal_reading();
  if (text.empty()) {
    r->why = "empty journal";
    return r;
  }
  size_t end = text.find('\n');
  if (end == std::string::npos) {
    r->why = "no whole version line";
    return r;
  }
  std::string version = text.substr(0, end);
  if (version != journal_version_line) {
    r->why = str_of(version.compare(0, 18, "antichess-journal ") == 0
                        ? "unknown version \"" + version.substr(0, 40) + "\""
                        : std::string("not a journal (no version line)"));
    return r;
  }
  size_t at = end + 1;
  // Counts the bytes up to the end of the last good line, starting with the version line.
  // recover_journal cuts a torn or broken file back to this length.
  r->whole_bytes = static_cast<long long>(at);
  bool torn = false;
  std::string bad;  // what is wrong with the line that ends the reading
  while (at < text.size()) {
    size_t line_end = text.find('\n', at);
    if (line_end == std::string::npos) {
      torn = true;  // the process died while writing this line
      break;
    }
    journal_record* rec = new journal_record();
    std::string why;
    if (!parse_line(text.substr(at, line_end - at), rec, why)) {
      bad = "line " + std::to_string(r->records.length() + 2) + ": " + why;
      break;
    }
    if (r->records.length() == 0 && !(rec->keyword == "create")) {
      r->why = "the first record does not create the game";
      return r;
    }
    if (r->records.length() > 0 && rec->keyword == "create") {
      bad = "line " + std::to_string(r->records.length() + 2) +
            ": a second creation record";
      break;
    }
    at = line_end + 1;
    // The offset just past this record's newline lets recovery cut the journal after any record,
    // should the next one not fit the game.
    rec->end = static_cast<long long>(at);
    r->records.append(rec);
    r->whole_bytes = static_cast<long long>(at);
  }
  // A creation record that is cut short or unreadable ends here too, as there is no game to
  // rebuild without it.
  if (r->records.length() == 0) {
    r->why = str_of(bad.empty() ? std::string("no whole creation record")
                                : "no whole creation record (" + bad + ")");
    return r;
  }
  // Reading stops at the first bad line, so a journal that also ends in a cut-short line counts as
  // broken, not torn.
  if (!bad.empty()) {
    r->result = journal_reading::broken;
    r->why = str_of(bad);
    return r;
  }
  r->result = torn ? journal_reading::torn : journal_reading::whole;
  return r;
}
