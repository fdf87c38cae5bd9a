// Percent-decoding on any text, with the functions that take a request
// target apart before its words are decoded. Checks: decoding removes two
// characters per escape and changes nothing else's count, a refused text
// leaves the output alone, and the parts of a target are no longer than it.
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "str.h"
#include "url_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int length = static_cast<int>(size);
  string in(reinterpret_cast<const char*>(data), length);
  int percents = 0;
  for (size_t i = 0; i < size; i++) percents += data[i] == '%';

  string untouched("untouched");
  string out = untouched;
  if (unescape_uri(in, out)) {
    CHECK(out.length() == length - 2 * percents,
          "each escape decodes to one character");
    if (percents == 0) CHECK(out == in, "text without escapes is kept");
  } else {
    CHECK(percents > 0, "only a bad escape is refused");
    CHECK(out == untouched, "a refused text leaves the output alone");
  }

  string parts[] = {extract_pathname(in), extract_query(in),
                    first_component(in),  rest_components(in),
                    last_component(in),   extension(in),
                    safeify_filename(in), escape_uri(in)};
  for (const string& part : parts)
    CHECK(part.length() <= length, "a part is no longer than the whole");
  int slash;
  CHECK(!first_component(in).find_char('/', 0, slash),
        "a first component holds no '/'");
  CHECK(!safeify_filename(in).find_char('/', 0, slash),
        "a safe file name holds no '/'");
  return 0;
}
