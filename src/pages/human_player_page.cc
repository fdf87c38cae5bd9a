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
         // Once both seats have been left the game is no longer open for
         // joining; taking a seat then would break the open-games table.
         if (!p.lobby_->is_detached(p.game_))
           return new error_response(
               400, "This game is no longer open for joining.");
         p.attach(newname);
         http_response* r = p.game_->display(h, p.number);
         p.game_->grant_seat(p.number, r);
         return r;
       }},
      {"detach",
       [](human_player& p, string, map<string, string>* h) -> http_response* {
         if (!p.attached)
           return new error_response(
               400, "No, you can't detach a detached player; sorry.");
         p.stop_clock();
         p.detach();
         http_response* r = p.lobby_->welcome(h);
         p.game_->revoke_seat(p.number, r);
         return r;
       }},
      {"forfeit",
       [](human_player& p, string, map<string, string>* h) -> http_response* {
         game* g = p.game_;
         if (g->winner() == p.number) {
           g->message(html_escape(p.name) + " tried to forfeit after winning!");
           return g->display(h, p.number);
         }
         g->message(html_escape(p.name) + "forfeits");
         g->forfeit(p.number);
         return p.lobby_->welcome(h);
       }},
  };
  if (http_response* r = dispatch_word(
          *this, words, "Unable to escape decode supplied URI.", uri, headers))
    return r;
  return player::get(uri, headers);
}
