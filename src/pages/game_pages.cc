// The game's face to the web: its request words, the move-number protocol,
// the game page, the out-of-sync page and the referee's plain-text answer.
#include <ostream>

#include "chess_capture_move.h"
#include "config.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "player.h"
#include "request_number.h"
#include "url_ops.h"

namespace {

// The game page for one player. The move number and the message log are
// taken when the page is made; the rest is read when it is written.
class game_response : public expired_response {
 public:
  game_response(const game* g, map<string, string>* headers, int viewer)
      : expired_response(true),
        g(g),
        headers_(headers),
        viewer(viewer),
        move_number(g->number_moves()),
        messages(g->get_messages()) {}

  void body(std::ostream& out) override {
    out << "<HTML> <HEAD>\n";
    out << "<TITLE> Game: Move Number " << move_number << "</TITLE> </HEAD>\n";
    out << "<BODY><H1>Game: Move Number " << move_number << "</H1><P>\n";
    if (g->number_moves() > 0) {
      move* lastmove = 0;
      CHECK(g->get_move(g->number_moves()-1,lastmove), "Unable to get last move");
      out << "Last move: ";
      lastmove->display(headers_, out);
    }
    int count = messages.length();
    if (count > 0) {
      out << "<h2> Messages</h2><ul>\n";
      // Newest first, at most two. The log holds HTML text: whoever puts
      // a player's name into a message escapes it there.
      for (int i = count - 1; i >= 0 && i >= count - 2; i--)
        out << "<li> " << messages[i] << "</li>\n";
      out << "</ul>\n";
    }
    g->get_board()->display(headers_, out, viewer);
    for (int p = 0; p < g->players(); p++) {
      g->get_player(p)->display(headers_, out, viewer);
      out << "<P>";
    }
    out << "<a href=\"/welcome\">Back to the top</a>\n";
    out << "<HR><ADDRESS>" << ANTICHESS_CONTACT_EMAIL << "</ADDRESS>\n";
    out << "</BODY></HTML>";
  }

 private:
  const game* g;
  map<string, string>* headers_;
  int viewer;
  int move_number;
  array<string> messages;
};

// Answers a move-numbered request whose number is not the game's.
class out_of_sync_response : public normal_response {
 public:
  out_of_sync_response(game* g, string rest, int requested)
      : normal_response(true), g(g), rest(rest), requested(requested) {}

  void body(std::ostream& out) override {
    int now = g->number_moves();
    out << "<html> <head>\n";
    out << "<title> Out of sync: move " << requested << " not " << now
        << "</title></head>\n";
    out << "<body> <h1> Your web browser is out of sync.</h1>\n";
    out << "<p> Your web browser is out of sync with the game.\n";
    out << " Instead of being at move " << now
        << " you sent a request from the move " << requested
        << "board.  You can try and <a href=\"" << g->uri() << now << "/"
        << html_escape(rest) << "\"> resyncing</a>.</body></html>\n";
  }

 private:
  game* g;
  string rest;
  int requested;
};

// The referee's four lines: game number, the computer's name, its move (or
// "started" / "yield"), and both clocks.
class ref_response : public expired_response {
 public:
  ref_response(const game* g, map<string, string>* headers, int opponent)
      : expired_response(true), g(g), headers_(headers), opponent(opponent) {}

  void body(std::ostream& out) override {
    out << last_component(g->uri()) << "\n";
    out << g->get_player(opponent)->get_name() << "\n";
    if (g->number_moves() == 0) {
      out << "started\n";
    } else if (g->winner() == opponent) {
      move* m = 0;
      CHECK(g->get_move(g->number_moves()-1, m), "couldn't get last move");
      m->display(headers_, out);
    } else {
      out << "yield\n";
    }
    long t0 = g->get_player(0)->get_time();
    long t1 = g->get_player(1)->get_time();
    out << (t0 < 0 ? 0 : t0) << " " << (t1 < 0 ? 0 : t1) << "\n";
  }

 private:
  const game* g;
  map<string, string>* headers_;
  int opponent;
};

// True while the game is undecided and it is not p's turn: a move by p is
// then refused before it reaches the board, which does not ask whose turn it
// is.
bool out_of_turn(const game* g, int p) {
  if (g->winner() != -1) return false;
  unsigned long tag = chess_display_board::typeinfo;
  const chess_display_board* b = static_cast<const chess_display_board*>(
      static_cast<const board*>(g->get_board())->force(tag));
  return b != 0 && b->current_player() != p;
}

}  // namespace

http_response* game::get(string uri, map<string, string>* headers) {
  string word;
  if (!unescape_uri(first_component(uri), word))
    return new error_response(400,
                              "<strong> Your request is malformed.</strong>");
  int creator = creator_is_white ? 0 : 1;
  int opponent = 1 - creator;

  if (word == "display") {
    map<string, string>* q = parse_query(extract_query(uri));
    string value;
    if (!q || !q->find("player", value))
      return new error_response(400,
                                "Sorry, but display requires a player number.");
    int n = leading_int(value);
    if (n != 0 && n != 1)
      return new error_response(
          400, "You included an invalid player number in a display request.");
    return display(headers, n);
  }
  if (word == "show")
    return get(creator == 0 ? "display?player=0" : "display?player=1", headers);
  if (word == "move") {
    map<string, string>* q = parse_query(extract_query(uri));
    if (!q)
      return new error_response(400,
                                "Your request should include a query string.");
    string text;
    chess_capture_move m;
    if (q->find("move", text) && stomove(text, m, board_)) {
      if (out_of_turn(this, creator))
        message(html_escape(get_player(creator)->get_name()) +
                " tried to move out of turn.");
      else if (apply(m, creator) == 2)
        message("Invalid move.");
    }
    return get("show", headers);
  }
  if (word == "opponent_move")
    return get_player(opponent)->get("make_move", headers);
  if (word == "yield") return get_player(creator)->get("forfeit", headers);
  if (word == "detach") return get_player(opponent)->get("detach", headers);
  if (word == "attach") {
    string target = string("attach?") + extract_query(uri);
    http_response* r = get_player(0)->get(target, headers);
    if (r->code() == 200) return r;
    return get_player(1)->get(target, headers);
  }
  if (word == "ref_move") {
    map<string, string>* q = parse_query(extract_query(uri));
    string text;
    if (q && q->find("move", text)) return ref_move(text, headers);
    return new error_response(400, "Bad Ref");
  }

  // The move-number protocol: the word is the number of moves the page that
  // sent the request had seen.
  int n = leading_int(word);
  string rest = rest_components(uri);
  if (n != number_moves()) return new out_of_sync_response(this, rest, n);
  string next = first_component(rest);
  if (next == "board") return board_->get(rest_components(rest), headers);
  if (next == "player") {
    string after = rest_components(rest);
    int p = leading_int(first_component(after));
    if (p != 0 && p != 1)
      return new error_response(404, " The selected player is out of range");
    return get_player(p)->get(rest_components(after), headers);
  }
  return new error_response(404, "The requested object could not be found.");
}

http_response* game::display(map<string, string>* headers, int viewer) const {
  return new game_response(this, headers, viewer);
}

http_response* game::ref_move(string text, map<string, string>* headers) {
  chess_capture_move m;
  int creator = creator_is_white ? 0 : 1;
  if (stomove(text, m, board_) && !out_of_turn(this, creator) &&
      apply(m, creator) != 2)
    return ref_display(headers);
  return new error_response(400, "Bad Ref");
}

http_response* game::ref_display(map<string, string>* headers) {
  return new ref_response(this, headers, creator_is_white ? 1 : 0);
}
