// The human player's panel on the game page and its requests: attach,
// detach and forfeit (renaming and the clock go to the player requests).
#include <ostream>

#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "url_ops.h"

void human_player::display(map<string, string>*, std::ostream& out,
                           int viewer) const {
  string u = game_->uri_with_move();
  bool own = viewer == number;
  out << "<H3>" << html_escape(name);
  string pos;
  if (get_position(pos)) out << "(" << html_escape(pos) << ")";
  out << ": Time remaining(ms): " << get_time();
  if (own) {
    out << "<FORM METHOD=\"GET\" "
        << "ACTION=\"" << u << "player/" << viewer << "/set_time\">"
        << "<INPUT NAME=\"msecs\" VALUE=\"" << get_time() << "\">"
        << "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM>" << std::endl;
  }
  out << "</H3><P>" << std::endl;
  if (own) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << u << "player/" << viewer
        << "/set_name\">" << std::endl;
    out << "Name: ";
    out << "<INPUT NAME=\"name\" VALUE=\"" << html_escape(name) << "\">"
        << std::endl;
    out << "<INPUT TYPE=SUBMIT VALUE=\"Change Name\"><BR>";
    out << "</FORM>";
    if (!game_->get_board()->valid_move_available(number)) {
      out << "<A HREF=\"" << game_->uri() << "display?player=" << viewer
          << "\">"
          << "Can I move yet?"
          << "</A><BR>" << std::endl;
    }
    out << "<A HREF=\"" << u << "player/" << viewer << "/detach\">"
        << "Detach from this Game"
        << "</A>" << std::endl;
    out << "<br>\n";
    out << "<a href=\"" << u << "player/" << viewer
        << "/forfeit\">Forfeit game</a>\n";
  }
  out << "<HR>" << std::endl;
}

http_response* human_player::get(string uri, map<string, string>* headers) {
  if (!is_associated())
    return new error_response(500,
                              "Shouldn't be able to call unassociated player.");
  string word;
  if (!unescape_uri(first_component(uri), word))
    return new error_response(400, "Unable to escape decode supplied URI.");

  if (word == "attach") {
    if (attached)
      return new error_response(400,
                                "Unable to attach an already attached player.");
    map<string, string>* q = parse_query(extract_query(uri));
    string newname;
    if (!q || !q->find("name", newname))
      return new error_response(400,
                                "A request to attach must include a name.");
    // Once both seats have been left the game is no longer open for
    // joining; taking a seat then would break the open-games table.
    if (!lobby_->is_detached(game_))
      return new error_response(400,
                                "This game is no longer open for joining.");
    attach(newname);
    if (game_->get_board()->valid_move_available(number) && !clock_running())
      start_clock();
    return game_->display(headers, number);
  }

  if (word == "detach") {
    if (!attached)
      return new error_response(
          400, "No, you can't detach a detached player; sorry.");
    stop_clock();
    detach();
    return lobby_->welcome(headers);
  }

  if (word == "forfeit") {
    if (game_->winner() == number) {
      game_->message(html_escape(name) + " tried to forfeit after winning!");
      return game_->display(headers, number);
    }
    game_->message(html_escape(name) + "forfeits");
    game_->forfeit(number);
    // The game is over: neither clock may go on counting.
    game_->get_player(0)->stop_clock();
    game_->get_player(1)->stop_clock();
    return lobby_->welcome(headers);
  }

  return player::get(uri, headers);
}
