// Reading a request's JSON object on any text. What it reads must survive
// a round trip: the members written back with json_quote read again to the
// same table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "json.h"
#include "str.h"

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
    string found;
    CHECK(again->find(key, found) && found == members->value(),
          "each member reads again to its value");
  }
  return 0;
}
