// The human player's panel on the game page and its requests: attach,
// detach and forfeit (renaming and the clock go to the player requests).
#include "byte_buffer.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "node_words.h"
#include "page_parts.h"
#include "url_ops.h"

// Writes the panel into a byte_buffer through the overload below and sends it to the stream in one
// go, so the markup is kept in one place.
void human_player::display(map<string, string>* headers, std::ostream& out,
                            int viewer) const {
  byte_buffer text;
  display(headers, text, viewer);
  text.write_to(out);
}

void human_player::display(map<string, string>*, byte_buffer& out,
                           int viewer) const {
  // Only the viewer's own panel has forms and links.
  bool own = viewer == number;
  // Built from the viewer, not from number. The forms and links below use it only when the two are
  // equal, so they address this player's own seat.
  string requests = player_uri(*game_, viewer);
  panel_heading(out, *this, requests,
                own ? time_form::form_then_break : time_form::none);
  if (own) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << requests << "set_name\">\n";
    out << "Name: ";
    // The name is the player's own text inside a quoted attribute, so it is escaped; a quote mark
    // in it would otherwise end the value early.
    out << "<INPUT NAME=\"name\" VALUE=\"" << html_escape(name) << "\">\n";
    out << "<INPUT TYPE=SUBMIT VALUE=\"Change Name\"><BR>";
    out << "</FORM>";
    // The link reloads the viewer's page and is offered only while the board reports no valid move
    // for this player.
    if (!game_->get_board()->valid_move_available(number)) {
      out << "<A HREF=\"" << game_->uri() << "display?player=" << viewer
          << "\">Can I move yet?</A><BR>\n";
    }
    out << "<A HREF=\"" << requests << "detach\">Detach from this Game</A>\n";
    out << "<br>\n";
    out << "<a href=\"" << requests << "forfeit\">Forfeit game</a>\n";
  }
  panel_end(out);
}

// The game page is made before the seat is asked for, because take_seat receives it. On a refusal
// that page is dropped and an error is returned in its place.
http_response* classic_attach(game& g, int seat, string query, request* req) {
  human_player* p = dynamic_cast<human_player*>(g.get_player(seat));
  if (!p) return unknown_player_word();
  map<string, string>* q = parse_query(query);
  string newname;
  // A missing query or name leaves newname empty, and take_seat is still called and picks the
  // refusal.
  bool named = q && q->find("name", newname);
  http_response* r = g.display(req, seat);
  switch (g.take_seat(seat, newname, r)) {
    case game::refusal::none:
      return r;
    case game::refusal::seat_taken:
      return new error_response(
          400, "Unable to attach an already attached player.");
    case game::refusal::bad_name:
      // A name that was sent but refused gets its own answer. Both "attach" and "attach?name="
      // fall through to the message below, as the name is empty in either case.
      if (named && newname.length() > 0) return refuse_bad_name(newname);
      return new error_response(400,
                                "A request to attach must include a name.");
    default:  // not_open, or game_over: a decided game takes nobody
      return new error_response(400,
                                "This game is no longer open for joining.");
  }
}

http_response* classic_detach(game& g, int seat, request* req) {
  human_player* p = dynamic_cast<human_player*>(g.get_player(seat));
  if (!p) return unknown_player_word();
  // As in classic_attach, the answer is made first and handed to the call that changes the seat.
  http_response* r = p->get_lobby()->welcome(req);
  if (g.leave_seat(seat, r) != game::refusal::none)
    return new error_response(
        400, "No, you can't detach a detached player; sorry.");
  return r;
}

http_response* classic_forfeit(game& g, int seat, request* req) {
  human_player* p = dynamic_cast<human_player*>(g.get_player(seat));
  if (!p) return unknown_player_word();
  string name = p->get_name();
  // A player who has already won stays on the game page, with the attempt logged; otherwise the
  // forfeit is logged and the player goes to the lobby.
  if (g.resign(seat) == game::refusal::already_won) {
    g.message(name, " tried to forfeit after winning!");
    return g.display(req, seat);
  }
  g.message(name, "forfeits");
  return p->get_lobby()->welcome(req);
}

http_response* human_player::get(string uri, request* req) {
  // Must come before the dispatch, since the handlers dereference game_.
  if (!is_associated())
    return new error_response(500,
                              "Shouldn't be able to call unassociated player.");
  // Built once and shared by every human_player: the lambdas capture nothing and get the player as
  // an argument.
  static const node_word<human_player> words[] = {
      {"attach",
       [](human_player& p, string u, request* r) {
         return classic_attach(*p.game_, p.number, extract_query(u), r);
       }},
      {"detach",
       [](human_player& p, string, request* r) {
         return classic_detach(*p.game_, p.number, r);
       }},
      {"forfeit",
       [](human_player& p, string, request* r) {
         return classic_forfeit(*p.game_, p.number, r);
       }},
  };
  // A null result means no answer was made here, so the request goes on to the base class.
  if (http_response* r = dispatch_word(
          *this, words, "Unable to escape decode supplied URI.", uri, req))
    return r;
  return player::get(uri, req);
}
