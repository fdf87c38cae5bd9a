/*
 * Holds the table of the settings taken from the environment, and checks, reads and describes them
 * by it. settings_fault goes through a whole environment and stops at the first unknown name or
 * unfit value; settings_in_force turns such an environment into one line for each table entry.
 * env_setting and env_text read single values from the live process and CHECK that the name is in
 * the table, so a new setting needs its entry before code can read it.
 */
#include "settings.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "config.h"
#include "install_layout.h"

namespace {

// The longest times in the table, 100 days, are 8640000 seconds, which fits even a 32-bit long.
const long day_seconds = 24 * 3600;

using kind = setting_kind;

// The table: README.md's Settings say the same for the operator.
const setting_entry table[] = {
    {"ANTICHESS_RETIRE_DECIDED", kind::number, 3600, 0, 100 * day_seconds,
     false, nullptr},
    {"ANTICHESS_RETIRE_IDLE", kind::number, day_seconds, 1, 100 * day_seconds,
     false, nullptr},
    {"ANTICHESS_DEBUG", kind::flag, 0, 0, 0, false, "off"},
    {"ANTICHESS_MAX_SAVED_FILES", kind::number, 10000, 0, 1000000000L, false,
     nullptr},
    {"ANTICHESS_JOURNAL", kind::number, 1, 0, 1, false, nullptr},
    {"ANTICHESS_KEEP_FINISHED", kind::number, 1, 0, 1, false, nullptr},
    {"ANTICHESS_MAX_GAMES", kind::number, 20000, 1, 100000000L, false,
     nullptr},
    {"ANTICHESS_CREATE_RATE", kind::number, 30, 0, 1000000L, false, nullptr},
    {"ANTICHESS_TRUSTED_PROXY", kind::address, 0, 0, 0, false,
     "no proxy trusted"},
    {"ANTICHESS_MAX_CONNECTIONS", kind::number, 2048, 8, 1000000L, false,
     nullptr},
    {"ANTICHESS_BIND", kind::address, 0, 0, 0, false,
     "every IPv4 interface"},
    {"ANTICHESS_ACCESS_LOG", kind::text, 0, 0, 0, false, "no access log"},
    {"ANTICHESS_ACCESS_LOG_FORMAT", kind::text, 0, 0, 0, false,
     "combined"},
    {"ANTICHESS_ASSET_DIR", kind::text, 0, 0, 0, false,
     "the installed assets, or the build's"},
    {"ANTICHESS_DATA_DIR", kind::text, 0, 0, 0, false,
     "the installed " ANTICHESS_STATE_DIR ", or the working directory"},
    {"ANTICHESS_METRICS_FROM", kind::addresses, 0, 0, 0, false,
     "the loopback interface only"},
    {"ANTICHESS_SHARD", kind::text, 0, 0, 0, false, "alone, 0/1"},
    {"ANTICHESS_REDIS", kind::text, 0, 0, 0, false, "no shared lobby"},
    {"ANTICHESS_REDIS_PASSWORD", kind::text, 0, 0, 0, true,
     "Redis without a password"},
    {"ANTICHESS_DATABASE", kind::database, 0, 0, 0, false,
     "the SQLite file archive.sqlite in the data folder"},
    {"ANTICHESS_MAX_SEARCHES", kind::number, ANTICHESS_MAX_SEARCHES, 0, 1024,
     false, nullptr},
    // Read by the systemd unit of deploy/ for the command line.
    {"ANTICHESS_PORT", kind::number, 0, 1, 65535, false,
     "the command line's"},
    {"ANTICHESS_BASE_URL", kind::text, 0, 0, 0, false,
     "the command line's"},
};

const int table_length = static_cast<int>(sizeof table / sizeof table[0]);

// settings_fault judges only variables that start with this; the rest of the environment is passed
// over.
const char* const prefix = "ANTICHESS_";

// A whole decimal number (digits only) from lowest to highest.
bool whole_number(const char* text, long lowest, long highest, long& value) {
  // The loop below accepts a text with no characters at all, so without this test "" would read as
  // 0.
  if (*text < '0' || *text > '9') return false;
  long v = 0;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    if (v > (highest - (*c - '0')) / 10) return false;  // beyond highest
    v = v * 10 + (*c - '0');
  }
  if (v < lowest) return false;
  // Written only on success: after a false the caller's variable still holds what it did before,
  // which may be nothing at all.
  value = v;
  return true;
}

// inet_pton takes bare numeric addresses, so host names and ports do not pass. The 16 bytes are
// the size of an IPv6 address, the larger of the two.
bool is_address(const std::string& text) {
  unsigned char bytes[16];
  return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// The words of a list separated by commas or blanks.
std::vector<std::string> list_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, so nothing is left to push after the loop. Empty words are
  // dropped: "a,, b" gives "a" and "b".
  for (char c : text + " ") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// Text as it can be written on one line: bytes that are not printable
// ASCII (and quotes, backslashes) as \xHH, cut after 80.
std::string escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The limit counts bytes of the input, not of the output: 80 quotes come out as 320
    // characters. The dots appear only when there is an 81st byte.
    if (i == 80) {
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      static const char hex[] = "0123456789ABCDEF";
      // A newline becomes \x0A. Because quotes and backslashes take this path too, a value cannot
      // close the quotation marks that shown puts round it.
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string shown(const std::string& value) {
  return "\"" + escaped(value) + "\"";
}

// Edits (insertions, deletions, changes) between a and b.
size_t distance(const std::string& a, const std::string& b) {
  // One row of the edit table is enough: before round i, row[j] is the distance from the first i -
  // 1 characters of a to the first j of b. The start values are the j insertions that make b's
  // beginning out of nothing.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      // The old row[j] must be saved before it is overwritten, since the next column needs it as
      // its diagonal.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Why value does not fit entry, or empty when it does.
std::string value_fault(const setting_entry& entry, const std::string& value) {
  std::string name = entry.name;
  switch (entry.kind) {
    case kind::number: {
      long v;
      // whole_number stops at the first zero byte, so without this search "5" followed by a zero
      // byte and more text would pass as 5.
      if (value.find('\0') == std::string::npos &&
          whole_number(value.c_str(), entry.lowest, entry.highest, v))
        return "";
      return name + " must be a whole number from " +
             std::to_string(entry.lowest) + " to " +
             std::to_string(entry.highest) + ", not " + shown(value);
    }
    case kind::address:
      if (is_address(value)) return "";
      return name + " must be an IPv4 or IPv6 address, not " + shown(value);
    case kind::addresses:
      for (const std::string& word : list_words(value))
        if (!is_address(word))
          return name +
                 " must be IPv4 or IPv6 addresses separated by commas or "
                 "blanks, and " +
                 shown(word) + " is not one";
      return "";
    case kind::database: {
      // Only the scheme is judged. Text without "://", such as off or a file path, passes as it
      // is, and so do both spellings of the PostgreSQL scheme; another scheme is a fault.
      size_t scheme = value.find("://");
      if (scheme == std::string::npos ||
          value.compare(0, scheme, "postgresql") == 0 ||
          value.compare(0, scheme, "postgres") == 0)
        return "";
      return name +
             " must be off, a postgresql:// URL or the path of an SQLite "
             "file, not " +
             shown(hidden_password(value));
    }
    case kind::flag:
    case kind::text:
      return "";
  }
  return "";
}

// The environment's value of name (the last one, as getenv finds the
// first: a process environment has each name once).
bool value_in(const std::vector<std::string>& environment,
              const std::string& name, std::string& value) {
  // The '=' must stand right after the name, so a search for ANTICHESS_REDIS passes over
  // ANTICHESS_REDIS_PASSWORD=... The size is compared first to keep the index inside the pair.
  for (const std::string& pair : environment)
    if (pair.size() > name.size() && pair[name.size()] == '=' &&
        pair.compare(0, name.size(), name) == 0) {
      value = pair.substr(name.size() + 1);
      return true;
    }
  return false;
}

// The names come from the program's own code, so a missing entry is a programming error and not
// the operator's.
const setting_entry& entry_of(const char* name) {
  const setting_entry* entry = find_setting(name);
  CHECK(entry != nullptr, "a setting is read that is not in the table");
  return *entry;
}

}  // namespace

std::string hidden_password(const std::string& url) {
  std::string out = url;
  size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = out.find_first_of("/?", start);
    if (end == std::string::npos) end = out.size();
    // The last @ before the path or query ends the password, so one that contains an @ is covered
    // whole: "u:a@b@db/x" after the scheme becomes "u:(hidden)@db/x".
    size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      // Without a colon before the @ there is only a user name, and nothing is replaced.
      size_t colon = out.find(':', start);
      if (colon != std::string::npos && colon < at)
        out.replace(colon + 1, at - colon - 1, "(hidden)");
    }
  }
  // A parameter of the query: ...?password=...&...
  for (size_t at = out.find("password="); at != std::string::npos;
       at = out.find("password=", at + 1)) {
    if (at > 0 && out[at - 1] != '?' && out[at - 1] != '&') continue;
    size_t from = at + 9;
    size_t end = out.find('&', from);
    if (end == std::string::npos) end = out.size();
    // Replaces up to the next parameter: "?password=a&x=1" becomes "?password=(hidden)&x=1". The
    // new text holds no "password=", so the search from at + 1 moves on and the loop ends.
    out.replace(from, end - from, "(hidden)");
  }
  return out;
}

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const setting_entry* setting_table(int& count) {
  count = table_length;
  return table;
}

const setting_entry* find_setting(const std::string& name) {
  for (const setting_entry& entry : table)
    if (name == entry.name) return &entry;
  return nullptr;
}

long env_setting(const char* name) {
  const setting_entry& entry = entry_of(name);
  CHECK(entry.kind == kind::number, "a setting read as a number is not one");
  const char* text = std::getenv(name);
  long value;
  // An unset variable and one that whole_number refuses both give the fallback, without a message;
  // reporting a bad value is left to settings_fault.
  if (text && whole_number(text, entry.lowest, entry.highest, value))
    return value;
  return entry.fallback;
}

std::string env_text(const char* name) {
  // Called for its CHECK alone. The result below does not tell unset from empty: both are an empty
  // string.
  entry_of(name);
  const char* text = std::getenv(name);
  return text ? std::string(text) : std::string();
}

std::vector<std::string> process_environment() {
  std::vector<std::string> out;
  // environ itself can be null, for instance after clearenv, hence the first test.
  for (char** e = environ; e && *e; e++) out.push_back(*e);
  return out;
}

std::string settings_fault(const std::vector<std::string>& environment) {
  for (const std::string& pair : environment) {
    if (pair.compare(0, std::strlen(prefix), prefix) != 0) continue;
    size_t eq = pair.find('=');
    // Without an '=' eq is npos, so substr takes the whole pair as the name and the value is
    // empty.
    std::string name = pair.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    const setting_entry* entry = find_setting(name);
    if (!entry) {
      std::string line = "unknown setting " + escaped(name);
      const setting_entry* nearest = nullptr;
      size_t best = 3;  // a near miss is at most 2 edits away
      for (const setting_entry& known : table) {
        size_t d = distance(name, known.name);
        // Strictly less, so of two names equally near the earlier one in the table is suggested.
        if (d < best) {
          best = d;
          nearest = &known;
        }
      }
      if (nearest) line += std::string(" (did you mean ") + nearest->name + "?)";
      return line + "; the settings are listed in README.md, Settings";
    }
    // An empty text is what its reader takes for unset; an empty number
    // is no number.
    if (value.empty() && entry->kind != kind::number) continue;
    std::string fault = value_fault(*entry, value);
    if (!fault.empty()) return fault;
  }
  return "";
}

std::vector<std::string> settings_in_force(
    const std::vector<std::string>& environment) {
  std::vector<std::string> lines;
  for (const setting_entry& entry : table) {
    std::string name = entry.name;
    std::string value;
    // An empty value counts as unset except for a number, the same rule as in settings_fault.
    bool set = value_in(environment, name, value) &&
               (!value.empty() || entry.kind == kind::number);
    // Tested before the kind, so the value of an entry marked secret is never written out,
    // whatever its kind.
    if (entry.secret) {
      lines.push_back(set ? name + "=(hidden)"
                          : name + " unset (" + entry.unset + ")");
    } else if (entry.kind == kind::database) {
      std::string line = set ? name + "=" + shown(hidden_password(value))
                             : name + " unset (" + entry.unset + ")";
      // The archive is made from the games' journals.
      std::string journal;
      // value is still empty when the variable was not found, so an unset database is not taken
      // for off.
      if (value == "off")
        line += " (no archive)";
      else if (value_in(environment, "ANTICHESS_JOURNAL", journal) &&
               journal == "0")
        line += " (no archive: it needs the journals, and ANTICHESS_JOURNAL "
                "is 0)";
      lines.push_back(line);
    } else if (entry.kind == kind::number) {
      // Three cases: set, unset with words of its own, and unset with a default to print.
      // ANTICHESS_PORT needs the second, since its fallback 0 lies below its lowest value 1 and is
      // no real port.
      if (set)
        lines.push_back(name + "=" + value);
      else if (entry.unset)
        lines.push_back(name + " unset (" + entry.unset + ")");
      else
        lines.push_back(name + "=" + std::to_string(entry.fallback) +
                        " (default)");
    } else {
      lines.push_back(set ? name + "=" + shown(value)
                          : name + " unset (" + entry.unset + ")");
    }
  }
  return lines;
}
