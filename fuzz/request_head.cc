// The request-head parser on any bytes. Besides the sanitizers' findings it
// checks what the server relies on: a decided head stays decided as more
// bytes arrive, a head is always decided once the input has ended, and a
// served head took no more bytes than it was given.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "check.h"
#include "http_response.h"
#include "request_head.h"

namespace {

// Exercises what the loop does with a decided head.
void use(const request_head& h, size_t size) {
  if (h.result == request_head::serve) {
    CHECK(h.target.length() > 0 && h.target[0] == '/',
          "a served target starts with '/'");
    CHECK(h.headers != nullptr, "a served head has its header table");
    CHECK(h.consumed > 0 && static_cast<size_t>(h.consumed) <= size,
          "a served head took some of the bytes and no more");
  }
  if (h.result == request_head::refuse) {
    CHECK(h.headers != nullptr && h.method.length() > 0,
          "a refused method's head is kept for the log");
    CHECK(h.error != nullptr &&
              (h.error->code() == 405 || h.error->code() == 501),
          "a method not served is answered 405 or 501");
  }
  if (h.result == request_head::answer || h.result == request_head::refuse) {
    CHECK(h.error != nullptr, "an answered head carries its answer");
    std::ostringstream out;
    h.error->send(out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  request_head ended = parse_request_head(bytes, true, false);
  CHECK(ended.result != request_head::incomplete,
        "a head is decided once the input has ended");
  use(ended, size);

  request_head arriving = parse_request_head(bytes, false, false);
  use(arriving, size);

  // A head decided on the first bytes is not changed by the rest.
  for (size_t cut : {size / 2, size > 0 ? size - 1 : 0}) {
    request_head early = parse_request_head(bytes.substr(0, cut), false, false);
    if (early.result == request_head::incomplete) continue;
    CHECK(early.result == arriving.result, "more bytes changed the outcome");
    if (early.result == request_head::serve) {
      CHECK(early.target == arriving.target, "more bytes changed the target");
      CHECK(early.consumed == arriving.consumed,
            "more bytes changed where the head ends");
    }
  }
  return 0;
}
