// The machine player's panel on the game page and its requests: make a move
// now, and whether to move by itself as soon as the turn comes.
#include <cctype>
#include <ostream>

#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "machine_player.h"
#include "url_ops.h"

void machine_player::display(map<string, string>*, std::ostream& out,
                             int) const {
  string u = game_->uri_with_move();
  out << "<H3>" << html_escape(name);
  string pos;
  if (get_position(pos)) out << "(" << html_escape(pos) << ")";
  out << ": Time remaining(ms): " << get_time();
  // The set-time form uses the player request "set_time" with "msecs", the
  // same request and field as the human player's form.
  out << "<FORM METHOD=\"GET\" "
      << "ACTION=\"" << u << "player/" << number << "/"
      << "set_time"
      << "\">"
      << "<INPUT NAME=\"msecs\" VALUE=\"" << get_time() << "\">"
      << "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM></H3><P>"
      << "\n";
  if (!can_go && game_->get_board()->valid_move_available(number)) {
    out << "<A HREF=\"" << u << "player/" << number << "/make_move\">"
        << "Make a move"
        << "</A><BR>";
  }
  out << "<FORM METHOD=\"GET\" ACTION=\"" << u << "player/" << number
      << "/set\">Can I move immediately? "
      << "<INPUT TYPE=\"RADIO\" "
      << "NAME=\"can_go\" VALUE=\"y\"" << (can_go ? "CHECKED" : "")
      << "> Yes <INPUT TYPE=\"RADIO\" "
      << "NAME=\"can_go\" VALUE=\"n\"" << (can_go ? "" : "CHECKED")
      << "> No  <INPUT TYPE=\"SUBMIT\" "
      << "VALUE=\"Change Setting\"> </FORM> <BR>";
  out << "<HR>"
      << "\n";
}

http_response* machine_player::get(string uri, map<string, string>* headers) {
  if (!is_associated())
    return new error_response(
        500, "Cannot send request to dissociated machine player");
  string word;
  if (!unescape_uri(first_component(uri), word))
    return player::get(uri, headers);

  if (word == "make_move") {
    try_move();
    return game_->display(headers, number == 0 ? 1 : 0);
  }
  if (word == "set") {
    map<string, string>* q = parse_query(extract_query(uri));
    if (!q)
      return new error_response(400, "No query string, no functionality!");
    string value;
    if (q->find("can_go", value))
      can_go = value.length() > 0 &&
               std::toupper(static_cast<unsigned char>(value[0])) == 'Y';
    if (can_go) try_move();
    return game_->get("show", headers);
  }
  return player::get(uri, headers);
}
