// Query parsing on any text. Checks the table it gives against itself: as
// many pairs as its walk yields, each found under its key, none with an
// empty value, and never more pairs than the query has '='.
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "str.h"
#include "url_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  string query(reinterpret_cast<const char*>(data), static_cast<int>(size));
  map<string, string>* table = parse_query(query);
  if (table == nullptr) return 0;

  int equals = 0;
  for (size_t i = 0; i < size; i++) equals += data[i] == '=';
  mapping_generator<string, string>* pairs = table->mappings();
  int walked = 0;
  string key;
  while (pairs->get(key)) {
    walked++;
    string value = pairs->value(), found;
    CHECK(value.length() > 0, "a pair with an empty value is dropped");
    CHECK(table->find(key, found) && found == value,
          "each pair is found under its key");
  }
  CHECK(walked == table->count(), "the walk yields every pair once");
  CHECK(walked <= equals, "each pair needs its own '='");
  return 0;
}
