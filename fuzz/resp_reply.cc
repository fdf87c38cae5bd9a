// The Redis client's reply reader on any bytes, whole and in pieces, and
// the lobby's reading of another shard's entry on the same bytes. Checks:
// the reader answers the same (and takes as many bytes) however the bytes
// are cut; an entry it takes is one of the writing shard's games with a
// name a player may have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "lobby_share.h"
#include "player.h"
#include "resp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 16;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  resp_reader* whole = new resp_reader();
  size_t at = 0;
  resp_value* reply = nullptr;
  resp_reader::outcome once = whole->read(bytes, at, reply);

  resp_reader* pieces = new resp_reader();
  std::string held;
  size_t taken = 0, k = 0;
  resp_reader::outcome cut = resp_reader::more;
  for (size_t fed = 0; fed < bytes.size() && cut == resp_reader::more;) {
    size_t n = std::min(piece, bytes.size() - fed);
    held.append(bytes, fed, n);
    fed += n;
    cut = pieces->read(held, k, reply);
    if (cut == resp_reader::more) {
      held.erase(0, k);
      taken += k;
      k = 0;
    }
  }
  CHECK(cut == once, "a reply reads the same whole and in pieces");
  if (once == resp_reader::whole)
    CHECK(taken + k == at, "a reply takes the same bytes whole and in pieces");

  shard_place writer;
  writer.count = 1 + data[0] % 7;
  writer.index = data[0] % writer.count;
  if (lobby_share::entry* e = lobby_share::entry_of(str_of(bytes), writer)) {
    CHECK(e->place.number % writer.count ==
              static_cast<unsigned>(writer.index),
          "an entry is one of its shard's games");
    CHECK(name_refusal(e->name).empty(), "an entry's name is a player's");
    CHECK(bytes.size() <= lobby_share::max_entry_bytes, "an entry is short");
  }
  return 0;
}
