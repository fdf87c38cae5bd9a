// A game's moves in the portable game notation, as an answer.
#include "game_export.h"

#include "byte_buffer.h"
#include "game.h"
#include "http_response.h"

namespace {

class notation_response : public normal_response {
 public:
  explicit notation_response(game* shown) : normal_response(false), g(shown) {}
  string content_type() override { return "text/plain; charset=utf-8"; }
  void body(byte_buffer& out) override {
    kept_portable_notation(*g).write_to(out);
  }

 private:
  game* g;
};

}  // namespace

http_response* portable_notation_response(game* g) {
  return new notation_response(g);
}
