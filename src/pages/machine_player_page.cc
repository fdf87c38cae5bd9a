// The machine player's panel on the game page and its requests: make a move
// now, and whether to move by itself as soon as the turn comes.
#include <cctype>

#include "byte_buffer.h"
#include "game.h"
#include "http_response.h"
#include "machine_player.h"
#include "node_words.h"
#include "page_parts.h"
#include "url_ops.h"

void machine_player::display(map<string, string>* headers, std::ostream& out,
                              int viewer) const {
  byte_buffer text;
  display(headers, text, viewer);
  text.write_to(out);
}

void machine_player::display(map<string, string>*, byte_buffer& out,
                             int) const {
  // Every viewer sees the computer's forms. The set-time form uses the
  // player request "set_time" with "msecs", like the human player's form.
  string requests = player_uri(*game_, number);
  panel_heading(out, *this, requests, time_form::inline_form);
  if (!can_go && game_->get_board()->valid_move_available(number))
    out << "<A HREF=\"" << requests << "make_move\">Make a move</A><BR>";
  out << "<FORM METHOD=\"GET\" ACTION=\"" << requests
      << "set\">Can I move immediately? "
      << "<INPUT TYPE=\"RADIO\" "
      << "NAME=\"can_go\" VALUE=\"y\"" << (can_go ? "CHECKED" : "")
      << "> Yes <INPUT TYPE=\"RADIO\" "
      << "NAME=\"can_go\" VALUE=\"n\"" << (can_go ? "" : "CHECKED")
      << "> No  <INPUT TYPE=\"SUBMIT\" "
      << "VALUE=\"Change Setting\"> </FORM> <BR>";
  panel_end(out);
}

http_response* classic_make_move(game& g, int seat, request* req) {
  machine_player* m = dynamic_cast<machine_player*>(g.get_player(seat));
  if (!m) return unknown_player_word();
  m->try_move();
  return g.display(req, seat == 0 ? 1 : 0);
}

http_response* machine_player::get(string uri, request* req) {
  if (!is_associated())
    return new error_response(
        500, "Cannot send request to dissociated machine player");
  static const node_word<machine_player> words[] = {
      {"make_move",
       [](machine_player& p, string, request* r) {
         return classic_make_move(*p.game_, p.number, r);
       }},
      {"set",
       [](machine_player& p, string u, request* r) -> http_response* {
         map<string, string>* q = parse_query(extract_query(u));
         if (!q)
           return new error_response(400, "No query string, no functionality!");
         string value;
         if (q->find("can_go", value))
           p.game_->set_computer_moves(
               value.length() > 0 &&
               std::toupper(static_cast<unsigned char>(value[0])) == 'Y');
         else if (p.can_go)
           p.try_move();  // moving by itself already: its turn may have come
         return p.game_->display(r, p.game_->creator_seat());
       }},
  };
  // A first component that does not decode goes to the player requests,
  // which refuse it with their own text, like any word not listed here.
  string w;
  if (first_word(uri, w))
    if (http_response* r = answer_word(*this, words, w, uri, req)) return r;
  return player::get(uri, req);
}
