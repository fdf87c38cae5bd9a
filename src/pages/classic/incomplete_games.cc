// The incomplete-games page: every game with a free seat, with a form to
// join it.
#include <algorithm>

#include "byte_buffer.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "page_parts.h"
#include "player.h"
#include "top_node.h"

namespace {

// Lists the open games it is given, newest first, as they are when it is
// written.
class games_response : public normal_response {
 public:
  explicit games_response(array<top_node::open>* listed)
      : normal_response(true), games(*listed) {}

  void body(byte_buffer& out) override {
    out << "<title>Antichess Incomplete Games</title>"
        << "<h1>Incomplete Games</h1>"
        << "<a href=/welcome>Back to the top</a>";
    if (games.length() == 0) {
      out << "<h2>No Incomplete Games to Attach to.</h2>\n";
    } else {
      // One section a game, a rule between two sections.
      for (int i = 0; i < games.length(); i++) {
        const top_node::open& o = games[i];
        if (i > 0) out << "<hr>\n";
        out << "<h2>About this game</h2>\n";
        player* seat = o.g->get_player(o.pn);
        player* opponent = o.g->get_player(1 - o.pn);
        out << "Time left: " << seat->get_time() << "<br>\n";
        out << "Opponent's name: " << html_escape(opponent->get_name())
            << "<br>\n";
        string pos;
        out << "Opponent's side: ";
        if (opponent->get_position(pos)) out << html_escape(pos);
        out << "<br>\n";
        out << "Opponent's time left: " << opponent->get_time() << "<br>\n";
        out << "<form method=\"get\" action=\"" << player_uri(*o.g, o.pn)
            << "attach\">\n";
        out << "Name of Human Player: <input name=\"name\"><br>\n";
        out << "<input type=\"submit\" value=\"Join this game\">\n";
        out << "</form>\n";
      }
    }
    page_footer(out, tag_case::lower);
  }

 private:
  array<top_node::open>& games;
};

}  // namespace

http_response* top_node::incomplete_games(request*) {
  // The newest listing first. The table grows with its games, so it is
  // walked once and its entries put in order. The page itself grows with
  // the open games (up to the cap on live games, a few megabytes and
  // some tens of milliseconds for 20,000); the live lobby pages its
  // listing instead (top_node::open_listing).
  array<top_node::open>* games = new array<top_node::open>(open_games->count());
  mapping_generator<string, top_node::open>* all = open_games->mappings();
  string key;
  while (all->get(key)) games->append(all->value());
  GC_free(all);
  std::sort(games->data(), games->data() + games->length(),
            [](const top_node::open& a, const top_node::open& b) {
              return a.listed > b.listed;
            });
  // The request reaches each listed game here: its clocks are settled
  // before the page is made. A game that loses on time now is still in
  // this listing, as it was when it was found.
  for (int i = 0; i < games->length(); i++) (*games)[i].g->settle_clocks();
  return new games_response(games);
}
