#include "game_node.h"

#include <string>

#include "board_node.h"
#include "byte_buffer.h"
#include "chess_capture_move.h"
#include "chess_display_board.h"
#include "game.h"
#include "game_export.h"
#include "html_escape.h"
#include "human_player.h"
#include "http_response.h"
#include "machine_player.h"
#include "node_words.h"
#include "page_parts.h"
#include "play.h"
#include "request.h"
#include "player.h"
#include "player_node.h"
#include "request_number.h"
#include "seat_cookies.h"
#include "url_ops.h"

namespace {

// What the classic game page shows besides the clocks' readings, as far
// as it may change without a new version of the game (the board's
// selection, the unversioned signature), with the rest of what it is made
// from for good measure: texts by their representation, which a change
// replaces.
struct classic_key {
  long version = -1;
  long signature = 0;
  unsigned long position = 0;
  int moves = 0;
  int messages = 0;
  bool selecting = false;
  square_at selected;
  bool can_go[2] = {false, false};
  string_rep* names[2] = {nullptr, nullptr};
  const game_message* last_message = nullptr;

  bool operator==(const classic_key& o) const {
    return version == o.version && signature == o.signature &&
           position == o.position && moves == o.moves &&
           messages == o.messages && selecting == o.selecting &&
           (!selecting || selected == o.selected) &&
           can_go[0] == o.can_go[0] && can_go[1] == o.can_go[1] &&
           names[0] == o.names[0] && names[1] == o.names[1] &&
           last_message == o.last_message;
  }
};

// The game's classic page for each viewer, made once for what classic_key
// holds.
class classic_pages : public gc_object {
 public:
  classic_key key;
  kept_page* page[2] = {nullptr, nullptr};
};

// The key of g's page now; false when the page is made of parts the key
// cannot follow (a board or a player of another kind), and so is made
// anew for each answer.
bool key_of(game& g, classic_key& k) {
  const chess_display_board* b = tag_cast<chess_display_board>(*g.get_board());
  if (!b) return false;
  k.version = g.version();
  k.signature = unversioned_signature(g);
  k.position = b->position_version();
  k.moves = g.number_moves();
  const array<game_message*>& messages = g.get_messages();
  k.messages = messages.length();
  k.last_message = k.messages > 0 ? messages[k.messages - 1] : nullptr;
  k.selecting = board_selection(g, k.selected);
  for (int p = 0; p < 2; p++) {
    player* pl = g.get_player(p);
    machine_player* m = dynamic_cast<machine_player*>(pl);
    if (!m && !dynamic_cast<human_player*>(pl)) return false;
    k.can_go[p] = m && m->get_can_go();
    k.names[p] = pl->get_name().rep();
  }
  return true;
}

// The game page for one player, read from the game when it is written: an
// answer that waited for the computer's move shows that move. The page is
// kept for later answers while the game stays as it was (see
// classic_key); the clocks are read for each.
class game_response : public expired_response {
 public:
  game_response(game* shown, map<string, string>* headers,
                int viewer_number)
      : expired_response(true),
        g(shown),
        headers_(headers),
        viewer(viewer_number) {}

  void body(byte_buffer& out) override {
    classic_key key;
    if (viewer < 0 || viewer > 1 || !key_of(*g, key)) {
      write_page(out);
      return;
    }
    kept_texts& kept = kept_texts_of(*g);
    if (!kept.classic) kept.classic = new classic_pages();
    classic_pages& pages = *static_cast<classic_pages*>(kept.classic);
    if (!(pages.key == key)) {
      pages.key = key;
      pages.page[0] = pages.page[1] = nullptr;
    }
    if (!pages.page[viewer])
      pages.page[viewer] =
          kept_page::make([this](byte_buffer& text) { write_page(text); });
    pages.page[viewer]->write(out, *g);
  }

 private:
  void write_page(byte_buffer& out) {
    int move_number = g->number_moves();
    const array<game_message*>& messages = g->get_messages();
    out << "<HTML> <HEAD>\n";
    out << "<TITLE> Game: Move Number " << move_number << "</TITLE> </HEAD>\n";
    out << "<BODY><H1>Game: Move Number " << move_number << "</H1><P>\n";
    if (g->number_moves() > 0) {
      move* lastmove = nullptr;
      CHECK(g->get_move(g->number_moves()-1,lastmove), "Unable to get last move");
      out << "Last move: ";
      lastmove->display(headers_, out);
    }
    int count = messages.length();
    if (count > 0) {
      out << "<h2> Messages</h2><ul>\n";
      // Newest first, at most two; a player's name escaped.
      for (int i = count - 1; i >= 0 && i >= count - 2; i--) {
        const game_message& m = *messages[i];
        out << "<li> ";
        if (!m.html) out << html_escape(m.name);
        out << m.words << "</li>\n";
      }
      out << "</ul>\n";
    }
    write_board(out, *g, viewer);
    for (int p = 0; p < g->players(); p++) {
      write_player_panel(out, *g, p, viewer);
      out << "<P>";
    }
    out << "<a href=\"" << g->uri() << "game.pgn\">The moves as text</a><BR>\n";
    out << "<a href=\"/welcome\">Back to the top</a>\n";
    page_footer(out, tag_case::upper);
    out << "</BODY></HTML>";
  }

  game* g;
  map<string, string>* headers_;
  int viewer;
};

// Answers a move-numbered request whose number is not the game's.
class out_of_sync_response : public normal_response {
 public:
  out_of_sync_response(game* current, string rest_of_uri, int number_sent)
      : normal_response(true),
        g(current),
        rest(rest_of_uri),
        requested(number_sent) {}

  void body(byte_buffer& out) override {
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

// Text for one line of a plain-text answer: line breaks (CR and LF) are
// dropped, so that no text can begin a line of its own.
string one_line(const string& text) {
  std::string kept;
  char* chars = text.get_chars();
  for (int i = 0; i < text.length(); i++)
    if (chars[i] != '\r' && chars[i] != '\n') kept += chars[i];
  return str_of(kept);
}

// The referee's four lines, in plain text: game number, the computer's name,
// its move (or "started" / "yield"), and both clocks.
class ref_response : public expired_response {
 public:
  ref_response(game* shown, map<string, string>* headers, int computer)
      : expired_response(false),
        g(shown),
        headers_(headers),
        opponent(computer) {}

  void body(byte_buffer& out) override {
    out << last_component(g->uri()) << "\n";
    out << one_line(g->get_player(opponent)->get_name()) << "\n";
    if (g->number_moves() == 0) {
      out << "started\n";
    } else if (g->winner() == opponent) {
      move* m = nullptr;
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
  game* g;
  map<string, string>* headers_;
  int opponent;
};

// The number of the player who started the game, and of the other.
int creator_of(const game& g) { return g.creator_seat(); }
int opponent_of(const game& g) { return 1 - g.creator_seat(); }

// A classic word for seat, done when the asker may act for it, else
// refused.
template <http_response* (*word)(game&, int, request*, top_node*)>
http_response* for_seat(game_node& node, int seat, request* r) {
  game& g = *node.model();
  if (!may_act(g, seat, r)) return refuse_stranger(g, seat);
  return word(g, seat, r, node.site());
}

// The referee's move: the creator's. Only a referee's game takes it; like
// any acting word it needs the seat.
http_response* ref_move(game& g, string text, request* req) {
  int creator = creator_of(g);
  if (!g.is_refereed() || !may_act(g, creator, req))
    return refuse_stranger(g, creator);
  chess_capture_move m;
  if (stomove(text, m, g.get_board())) {
    // A decided game answers with its last move, as the referee expects.
    game::refusal r = g.person_move(creator, m);
    if (r == game::refusal::none || r == game::refusal::game_over)
      return ref_display(g, req);
    if (r == game::refusal::illegal) log_invalid_move(&g, m);
  }
  return new error_response(400, "Bad Ref");
}

}  // namespace

game_node::game_node(game* g, top_node* site)
    : game_(g), site_(site), board_(new board_node(g)) {
  players_[0] = new player_node(g, 0, site);
  players_[1] = new player_node(g, 1, site);
}

game* game_of(web_node* child) {
  game_node* n = dynamic_cast<game_node*>(child);
  return n ? n->model() : nullptr;
}

bool game_node::ready_for(string uri) {
  // The JSON interface answers at once, also while the computer thinks: its
  // state shows the thinking, and its actions are judged as they come.
  if (first_component(extract_pathname(uri)) == "api") return true;
  return !game_->thinking();
}

http_response* game_node::get(string uri, request* req) {
  game_->settle_clocks();
  static const node_word<game_node> words[] = {
      {"api",
       [](game_node& node, string u, request* r) {
         game& g = *node.model();
         return game_api(g, rest_components(u), r, node.site());
       }},
      {"display",
       [](game_node& node, string u, request* r) -> http_response* {
         game& g = *node.model();
         map<string, string>* q = parse_query(extract_query(u));
         string value;
         if (!q || !q->find("player", value))
           return new error_response(
               400, "Sorry, but display requires a player number.");
         int n = leading_int(value);
         if (n != 0 && n != 1)
           return new error_response(
               400,
               "You included an invalid player number in a display request.");
         return game_page(g, r, n);
       }},
      {"show",
       [](game_node& node, string, request* r) {
         game& g = *node.model();
         return game_page(g, r, creator_of(g));
       }},
      {"move",
       [](game_node& node, string u, request* r) -> http_response* {
         game& g = *node.model();
         map<string, string>* q = parse_query(extract_query(u));
         if (!q)
           return new error_response(
               400, "Your request should include a query string.");
         int creator = creator_of(g);
         if (!may_act(g, creator, r)) return refuse_stranger(g, creator);
         string text;
         chess_capture_move m;
         if (q->find("move", text) && stomove(text, m, g.get_board())) {
           switch (g.person_move(creator, m)) {
             case game::refusal::none:
             case game::refusal::game_over:
               break;
             case game::refusal::not_your_turn:
               g.message(g.get_player(creator)->get_name(),
                         " tried to move out of turn.");
               break;
             case game::refusal::illegal:
               log_invalid_move(&g, m);
               g.message("Invalid move.");
               break;
             default:  // the game logged why
               g.message("Invalid move.");
           }
         }
         return game_page(g, r, creator);
       }},
      {"opponent_move",
       [](game_node& node, string, request* r) {
         return for_seat<classic_make_move>(node, opponent_of(*node.model()),
                                            r);
       }},
      {"yield",
       [](game_node& node, string, request* r) {
         return for_seat<classic_forfeit>(node, creator_of(*node.model()), r);
       }},
      {"detach",
       [](game_node& node, string, request* r) {
         return for_seat<classic_detach>(node, opponent_of(*node.model()), r);
       }},
      {"attach",
       [](game_node& node, string u, request* r) {
         game& g = *node.model();
         // The first seat that takes the name answers.
         http_response* first = classic_attach(g, 0, extract_query(u), r);
         if (first->code() == 200) return first;
         return classic_attach(g, 1, extract_query(u), r);
       }},
      {"game.pgn",
       [](game_node& node, string, request*) {
         game& g = *node.model();
         return portable_notation_response(&g);
       }},
      {"ref_move",
       [](game_node& node, string u, request* r) -> http_response* {
         game& g = *node.model();
         // Without a move the text is empty, which no move reads as: the
         // answer is the referee's "Bad Ref" once the seat is checked.
         map<string, string>* q = parse_query(extract_query(u));
         string text;
         if (q) q->find("move", text);
         return ref_move(g, text, r);
       }},
  };
  game& g = *game_;
  g.touch();
  string word;
  if (http_response* r = dispatch_word(
          *this, words, "<strong> Your request is malformed.</strong>", uri,
          req, word))
    return r;

  // The move-number protocol: the word is the number of moves the page that
  // sent the request had seen.
  int n = leading_int(word);
  string rest = rest_components(uri);
  if (n != g.number_moves()) return new out_of_sync_response(&g, rest, n);
  string next = first_component(rest);
  if (text_is(next, "board")) return board_->get(rest_components(rest), req);
  if (text_is(next, "player")) {
    string after = rest_components(rest);
    int p = leading_int(first_component(after));
    if (p != 0 && p != 1)
      return new error_response(404, " The selected player is out of range");
    // Taking a free seat is open to anyone; every other word of a player
    // acts for its seat.
    string what = rest_components(after), w;
    if (first_word(what, w) && w != "attach" && !may_act(g, p, req))
      return refuse_stranger(g, p);
    return players_[p]->get(what, req);
  }
  return new error_response(404, "The requested object could not be found.");
}

http_response* refuse_stranger(const game& g, int seat) {
  return new error_response(
      status_forbidden,
      string("<html><head><title>Not your seat</title></head><body>\n"
             "<h1>This seat belongs to another player.</h1>\n"
             "<p>Only the player who took this seat can act for it. You can "
             "watch the game on <a href=\"") +
          g.uri() + "display?player=" + string_of(seat) +
          "\">its page</a>.</p>\n</body></html>\n");
}

http_response* game_page(game& g, request* req, int viewer) {
  return new game_response(&g, req->headers(), viewer);
}

http_response* ref_display(game& g, request* req) {
  return new ref_response(&g, req->headers(), opponent_of(g));
}
