/*
 * Ties seats to browsers by cookie: hand_key puts a seat's key on an answer, keys_held reads both
 * seats' keys from a request, and may_act lets the game judge them.
 */
#include "seat_cookies.h"

#include "cookies.h"
#include "http_response.h"
#include "request.h"
#include "url_ops.h"

namespace {

// Seat 1 of game 12 gives seat_12_1, so one browser can hold seats in several games.
string key_cookie(const game& g, int seat) {
  return string("seat_") + last_component(g.uri()) + "_" + string_of(seat);
}

}  // namespace

game::held_keys keys_held(const game& g, request* req) {
  game::held_keys held;
  map<string, string>* headers = req ? req->headers() : nullptr;
  if (!headers) return held;
  for (int s = 0; s < 2; s++) {
    string value;
    if (request_cookie(headers, key_cookie(g, s), value)) held.key[s] = value;
  }
  return held;
}

bool may_act(const game& g, int seat, request* req) {
  return g.may_act_for(seat, keys_held(g, req));
}

void hand_key(http_response* answer, const game& g, int seat,
              const string& key) {
  answer->set_cookie(key_cookie(g, seat), key, url_path(g.uri()));
}
