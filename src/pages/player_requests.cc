// The requests every player answers: renaming and setting the clock.
#include "game.h"
#include "http_response.h"
#include "node_words.h"
#include "page_parts.h"
#include "player.h"
#include "request_number.h"
#include "url_ops.h"

namespace {

const char* const time_out_of_range =
    "The time given is out of range: it must fit in 2147483647 milliseconds.";

}  // namespace

http_response* unknown_player_word() {
  return new error_response(404, "I don't know how to do that, boss.");
}

// The words table is built once; its lambdas hold nothing and get the player as an argument. They
// use game_ without a test, so answer_word must not run before the check for a game below.
http_response* player::get(string uri, request* req) {
  static const node_word<player> words[] = {
      {"set_name",
       [](player& p, string u, request* r) -> http_response* {
         map<string, string>* q = parse_query(extract_query(u));
         string newname;
         // A missing name and an empty one get different answers, and neither reaches rename.
         if (!q || !q->find("name", newname))
           return new error_response(400, "You must specify the name you set.");
         if (newname.length() == 0)
           return new error_response(
               400, "No, you need to specify a name when you're setting it!");
         int seat = p.game_->player_index(&p);
         if (p.game_->rename(seat, newname) == game::refusal::bad_name)
           return refuse_bad_name(newname);
         return p.game_->display(r, seat);
       }},
      {"set_time",
       [](player& p, string u, request*) -> http_response* {
         map<string, string>* q = parse_query(extract_query(u));
         string value;
         long ms;
         // msecs wins when both fields are sent.
         if (q && q->find("msecs", value)) {
           ms = leading_decimal(value);
         } else if (q && q->find("time", value)) {
           // When the product does not fit, ms takes a value outside the range on the matching
           // side: -1 for a negative count, max_time_ms + 1 for a large one. The limits are thus
           // judged by set_clock for both fields.
           long seconds = leading_decimal(value);
           // A seconds value whose product does not fit 32 bits is refused
           // rather than wrapped into some other time.
           if (!seconds_to_ms(seconds, ms))
             ms = seconds < 0 ? -1 : max_time_ms + 1;
         } else {
           return new error_response(400,
                                     "Sorry, but you need to tell me either "
                                     "time or msecs to do that.");
         }
         switch (p.game_->set_clock(p.game_->player_index(&p), ms)) {
           case game::refusal::negative_time:
             p.game_->message("You cannot set time to a negative number.");
             break;
           case game::refusal::time_too_large:
             return new error_response(400, time_out_of_range);
           default:
             break;
         }
         return new error_response(200, "Time set.");
       }},
  };
  // The refusal of an undecodable request comes before the check for a
  // game, and the check for a game before any word.
  string w;
  if (!first_word(uri, w))
    return new error_response(400, "Unable to unescape request; go away.");
  if (!game_)
    return new error_response(
        500, "Cannot send a request to a player without a game.");
  // A null answer means that no word in the table matched, which leaves the text for an unknown
  // word.
  if (http_response* r = answer_word(*this, words, w, uri, req)) return r;
  return unknown_player_word();
}
