// A player's node: its panel on the classic game page and its requests.
// Every player renames and sets its clock; a person's seat is also taken
// (attach), left (detach) and given up (forfeit), and the computer moves
// on request (make_move) and says whether it moves by itself (set).
#include "player_node.h"

#include <cctype>

#include "byte_buffer.h"
#include "game.h"
#include "game_node.h"
#include "html_escape.h"
#include "http_response.h"
#include "human_player.h"
#include "machine_player.h"
#include "node_words.h"
#include "page_parts.h"
#include "request_number.h"
#include "seat_cookies.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

// Answer of the "set_time" word when set_clock finds the time too large. The bound is the largest
// signed 32-bit number, a little under 25 days in milliseconds.
const char* const time_out_of_range =
    "The time given is out of range: it must fit in 2147483647 milliseconds.";

// The panel describes the seat of p, while viewer is the seat the whole page is written for. The
// request address is built from viewer, and the forms and links that use it are written only when
// the two seats are the same, so nobody gets a form for the other person's seat.
void write_human_panel(byte_buffer& out, const human_player& p,
                       int viewer) {
  const game& g = *p.get_game();
  int number = p.get_number();
  // Only the viewer's own panel has forms and links.
  bool own = viewer == number;
  string requests = player_uri(g, viewer);
  panel_heading(out, p, requests,
                own ? time_form::form_then_break : time_form::none);
  if (own) {
    out << "<FORM METHOD=\"GET\" ACTION=\"" << requests << "set_name\">\n";
    out << "Name: ";
    out << "<INPUT NAME=\"name\" VALUE=\"" << html_escape(p.get_name()) << "\">\n";
    out << "<INPUT TYPE=SUBMIT VALUE=\"Change Name\"><BR>";
    out << "</FORM>";
    // The link only fetches the game page again for the same seat, so it is offered just while
    // that seat has no valid move.
    if (!g.get_board()->valid_move_available(number)) {
      out << "<A HREF=\"" << g.uri() << "display?player=" << viewer
          << "\">Can I move yet?</A><BR>\n";
    }
    out << "<A HREF=\"" << requests << "detach\">Detach from this Game</A>\n";
    out << "<br>\n";
    out << "<a href=\"" << requests << "forfeit\">Forfeit game</a>\n";
  }
  panel_end(out);
}

// There is no viewer here: the address is built from the computer's own seat, so these requests
// reach the computer's player node, where computer_words answers them.
void write_machine_panel(byte_buffer& out, const machine_player& p) {
  const game& g = *p.get_game();
  int number = p.get_number();
  bool can_go = p.get_can_go();
  // Every viewer sees the computer's forms. The set-time form uses the
  // player request "set_time" with "msecs", like the human player's form.
  string requests = player_uri(g, number);
  panel_heading(out, p, requests, time_form::inline_form);
  // Shown only when the computer waits to be asked and has a valid move now. With can_go on, the
  // link is left out.
  if (!can_go && g.get_board()->valid_move_available(number))
    out << "<A HREF=\"" << requests << "make_move\">Make a move</A><BR>";
  // The radio button of the present setting comes preselected. The form sends can_go=y or
  // can_go=n, and the "set" word looks at the first letter alone.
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

// Where a player who leaves is sent: the site's welcome page, or a plain
// answer for a game served without a site.
http_response* welcome_of(top_node* site, request* req) {
  if (site) return site->welcome(req);
  return new error_response(200, "You have left the game.");
}

}  // namespace

void write_player_panel(byte_buffer& out, const game& g, int seat,
                        int viewer) {
  // The panel is chosen by the player's actual type. Both casts give null for a player of neither
  // type or for a null player, and then nothing is written.
  const player* p = g.get_player(seat);
  if (const human_player* h = dynamic_cast<const human_player*>(p))
    write_human_panel(out, *h, viewer);
  else if (const machine_player* m = dynamic_cast<const machine_player*>(p))
    write_machine_panel(out, *m);
}

// The classic_ functions give this same answer when the seat holds the wrong kind of player, so a
// request meant for a person reads as an unknown word on a computer's seat, and the other way
// round.
http_response* unknown_player_word() {
  return new error_response(404, "I don't know how to do that, boss.");
}

http_response* classic_attach(game& g, int seat, string query, request* req) {
  // player_node::get has already matched the type, but this function can also be called without
  // the node, so it checks the seat itself.
  human_player* p = dynamic_cast<human_player*>(g.get_player(seat));
  if (!p) return unknown_player_word();
  map<string, string>* q = parse_query(query);
  string newname;
  bool named = q && q->find("name", newname);
  string key;
  // A query that is missing or has no name leaves newname empty, and take_seat is left to judge
  // it. When the seat is taken, key comes back filled and goes out with the game page, so the page
  // must be made before hand_key is called on it.
  switch (g.take_seat(seat, newname, key)) {
    case game::refusal::none: {
      http_response* r = game_page(g, req, seat);
      hand_key(r, g, seat, key);
      return r;
    }
    case game::refusal::seat_taken:
      return new error_response(
          400, "Unable to attach an already attached player.");
    case game::refusal::bad_name:
      // The same refusal gets two texts: a name that was sent but is not accepted is answered by
      // refuse_bad_name, while a missing or empty one, as in "attach?name=", is told that a name
      // is needed.
      if (named && newname.length() > 0) return refuse_bad_name(newname);
      return new error_response(400,
                                "A request to attach must include a name.");
    default:  // not_open, or game_over: a decided game takes nobody
      return new error_response(400,
                                "This game is no longer open for joining.");
  }
}

http_response* classic_detach(game& g, int seat, request* req,
                              top_node* site) {
  if (!dynamic_cast<human_player*>(g.get_player(seat)))
    return unknown_player_word();
  if (g.leave_seat(seat) != game::refusal::none)
    return new error_response(
        400, "No, you can't detach a detached player; sorry.");
  // The seat is left before this answer is made, and hand_key works on the answer, so the order is
  // leave, page, key.
  http_response* r = welcome_of(site, req);
  hand_key(r, g, seat, string());
  return r;
}

http_response* classic_forfeit(game& g, int seat, request* req,
                               top_node* site) {
  human_player* p = dynamic_cast<human_player*>(g.get_player(seat));
  if (!p) return unknown_player_word();
  // The name is read before resign, so both messages below use the name the player had when
  // asking.
  string name = p->get_name();
  if (g.resign(seat) == game::refusal::already_won) {
    g.message(name, " tried to forfeit after winning!");
    return game_page(g, req, seat);
  }
  g.message(name, "forfeits");
  return welcome_of(site, req);
}

http_response* classic_make_move(game& g, int seat, request* req,
                                 top_node*) {
  machine_player* m = dynamic_cast<machine_player*>(g.get_player(seat));
  if (!m) return unknown_player_word();
  m->try_move();
  // The page is written for the other seat, since the computer's seat has no person looking at it:
  // seat 0 gives the page of seat 1, and seat 1 that of seat 0. It is made after try_move, so it
  // shows the board as it stands then.
  return game_page(g, req, seat == 0 ? 1 : 0);
}

player_node::player_node(game* g, int seat, top_node* site)
    : game_(g), seat_(seat), site_(site) {}

http_response* player_node::get(string uri, request* req) {
  // The tables are static, so one copy serves every node. Their functions capture nothing and
  // reach the game, seat and site through the node they are given.
  static const node_word<player_node> person_words[] = {
      {"attach",
       [](player_node& n, string u, request* r) {
         return classic_attach(*n.model(), n.seat(), extract_query(u), r);
       }},
      {"detach",
       [](player_node& n, string, request* r) {
         return classic_detach(*n.model(), n.seat(), r, n.site());
       }},
      {"forfeit",
       [](player_node& n, string, request* r) {
         return classic_forfeit(*n.model(), n.seat(), r, n.site());
       }},
  };
  static const node_word<player_node> computer_words[] = {
      {"make_move",
       [](player_node& n, string, request* r) {
         return classic_make_move(*n.model(), n.seat(), r, n.site());
       }},
      {"set",
       [](player_node& n, string u, request* r) -> http_response* {
         // The "set" form sends can_go, whose first letter decides: "y" or "Yes" turns moving by
         // itself on, and "n" or an empty value turns it off. A query without can_go changes no
         // setting and only lets a self-moving computer try its move. The cast cannot give null
         // here, because get uses this table only for a machine_player.
         map<string, string>* q = parse_query(extract_query(u));
         if (!q)
           return new error_response(400, "No query string, no functionality!");
         game& g = *n.model();
         machine_player* m =
             dynamic_cast<machine_player*>(g.get_player(n.seat()));
         string value;
         if (q->find("can_go", value))
           g.set_computer_moves(
               value.length() > 0 &&
               std::toupper(static_cast<unsigned char>(value[0])) == 'Y');
         else if (m->get_can_go())
           m->try_move();  // moving by itself already: its turn may have come
         return game_page(g, r, g.creator_seat());
       }},
  };
  static const node_word<player_node> words[] = {
      {"set_name",
       [](player_node& n, string u, request* r) -> http_response* {
         map<string, string>* q = parse_query(extract_query(u));
         string newname;
         if (!q || !q->find("name", newname))
           return new error_response(400, "You must specify the name you set.");
         if (newname.length() == 0)
           return new error_response(
               400, "No, you need to specify a name when you're setting it!");
         if (n.model()->rename(n.seat(), newname) == game::refusal::bad_name)
           return refuse_bad_name(newname);
         return game_page(*n.model(), r, n.seat());
       }},
      {"set_time",
       [](player_node& n, string u, request*) -> http_response* {
         map<string, string>* q = parse_query(extract_query(u));
         string value;
         long ms;
         // "msecs" wins when both values are given; "time" is in seconds, so time=90 becomes
         // 90000. A product out of range is turned into -1 or max_time_ms + 1, so set_clock makes
         // the decision for both spellings.
         if (q && q->find("msecs", value)) {
           ms = leading_decimal(value);
         } else if (q && q->find("time", value)) {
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
         switch (n.model()->set_clock(n.seat(), ms)) {
           case game::refusal::negative_time:
             n.model()->message("You cannot set time to a negative number.");
             break;
           case game::refusal::time_too_large:
             return new error_response(400, time_out_of_range);
           default:
             break;
         }
         return new error_response(200, "Time set.");
       }},
  };
  // The player is looked up at each request, and its type picks the table tried first. A word
  // missing from that table gives null and falls through to the words both kinds share, and only
  // then to the 404.
  player* p = game_->get_player(seat_);
  if (dynamic_cast<human_player*>(p)) {
    if (http_response* r = dispatch_word(
            *this, person_words, "Unable to escape decode supplied URI.", uri,
            req))
      return r;
  } else if (dynamic_cast<machine_player*>(p)) {
    // A first component that does not decode goes to the words below,
    // which refuse it with their own text, like any word not listed here.
    string w;
    if (first_word(uri, w))
      if (http_response* r = answer_word(*this, computer_words, w, uri, req))
        return r;
  }
  string w;
  if (!first_word(uri, w))
    return new error_response(400, "Unable to unescape request; go away.");
  if (http_response* r = answer_word(*this, words, w, uri, req)) return r;
  return unknown_player_word();
}
