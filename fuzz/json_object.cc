// Reading a request's JSON object on any text. What it reads must survive
// a round trip: the members written back with json_quote read again to the
// same table. Text that is not UTF-8 (which the reader takes, so that the
// pages can say what is wrong with a name) is written as U+FFFD, so such
// members are written back only to check that they read as UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "json.h"
#include "str.h"
#include "utf8.h"

namespace {

bool is_utf8(const string& s) {
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(s.get_chars());
  long point;
  for (int at = 0, n = 0; at < s.length(); at += n)
    if (!decode_utf8(bytes, s.length(), at, point, n)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  string text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  map<string, string>* table = parse_json_object(text);
  if (table == nullptr) return 0;

  // Every value written back as a string: a string reads to its text, and
  // so does the text of a number or a literal.
  std::string quoted = "{";
  mapping_generator<string, string>* members = table->mappings();
  string key;
  int count = 0;
  while (members->get(key)) {
    string value = members->value();
    if (!is_utf8(key) || !is_utf8(value)) {
      std::string alone = "{\"k\":" + json_quote(value) + "}";
      map<string, string>* back = parse_json_object(
          string(alone.data(), static_cast<int>(alone.size())));
      string written;
      CHECK(back != nullptr && back->find("k", written) && is_utf8(written),
            "text that is not UTF-8 is written as UTF-8");
      continue;
    }
    std::string sep = count++ ? "," : "";
    quoted += sep + json_quote(key) + ":" + json_quote(value);
  }
  quoted += "}";
  map<string, string>* again =
      parse_json_object(string(quoted.data(), static_cast<int>(quoted.size())));
  CHECK(again != nullptr, "a table written back as strings reads again");
  CHECK(again->count() == count, "every member reads again");
  members = table->mappings();
  while (members->get(key)) {
    if (!is_utf8(key) || !is_utf8(members->value())) continue;
    string found;
    CHECK(again->find(key, found) && found == members->value(),
          "each member reads again to its value");
  }
  return 0;
}
