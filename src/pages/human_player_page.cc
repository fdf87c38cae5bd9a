// The human player's panel on the game page and its requests: attach,
// detach and forfeit (renaming and the clock go to the player requests).
#include <ostream>

#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "node_words.h"
#include "page_parts.h"
#include "url_ops.h"

void human_player::display(map<string, string>*, std::ostream& out,
                           int viewer) const {
  // Only the viewer's own panel has forms and links.
  bool own = viewer == number;
  string requests = player_uri(*game_, viewer);
  panel_heading(out, *this, requests,
                own ? time_form::form_then_break : time_form::none);
  if (own) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << requests << "set_name\">\n";
    out << "Name: ";
    out << "<INPUT NAME=\"name\" VALUE=\"" << html_escape(name) << "\">\n";
    out << "<INPUT TYPE=SUBMIT VALUE=\"Change Name\"><BR>";
    out << "</FORM>";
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

http_response* human_player::get(string uri, map<string, string>* headers) {
  if (!is_associated())
    return new error_response(500,
                              "Shouldn't be able to call unassociated player.");
  static const node_word<human_player> words[] = {
      {"attach",
       [](human_player& p, string u, map<string, string>* h) -> http_response* {
         if (p.attached)
           return new error_response(
               400, "Unable to attach an already attached player.");
         map<string, string>* q = parse_query(extract_query(u));
         string newname;
         if (!q || !q->find("name", newname))
           return new error_response(
               400, "A request to attach must include a name.");
         if (http_response* refusal = refuse_bad_name(newname))
           return refusal;
         http_response* r = p.game_->display(h, p.number);
         if (p.game_->take_seat(p.number, newname, r) ==
             game::refusal::not_open)
           return new error_response(
               400, "This game is no longer open for joining.");
         return r;
       }},
      {"detach",
       [](human_player& p, string, map<string, string>* h) -> http_response* {
         http_response* r = p.lobby_->welcome(h);
         if (p.game_->leave_seat(p.number, r) != game::refusal::none)
           return new error_response(
               400, "No, you can't detach a detached player; sorry.");
         return r;
       }},
      {"forfeit",
       [](human_player& p, string, map<string, string>* h) -> http_response* {
         game* g = p.game_;
         string escaped = html_escape(p.name);
         if (g->resign(p.number) == game::refusal::already_won) {
           g->message(escaped + " tried to forfeit after winning!");
           return g->display(h, p.number);
         }
         g->message(escaped + "forfeits");
         return p.lobby_->welcome(h);
       }},
  };
  if (http_response* r = dispatch_word(
          *this, words, "Unable to escape decode supplied URI.", uri, headers))
    return r;
  return player::get(uri, headers);
}
