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

// Reads the root's open-games table when it is written, not before.
class games_response : public normal_response {
 public:
  explicit games_response(map<string, top_node::open>* open_games)
      : normal_response(true), games_map(open_games) {}

  void body(byte_buffer& out) override {
    // The newest listing first. The table grows with its games, so it is
    // walked once and its entries put in order. The page itself grows with
    // the open games (up to the cap on live games, a few megabytes and
    // some tens of milliseconds for 20,000); the live lobby pages its
    // listing instead (top_node::open_listing).
    array<top_node::open> games(games_map->count());
    mapping_generator<string, top_node::open>* all = games_map->mappings();
    string key;
    while (all->get(key)) games.append(all->value());
    GC_free(all);
    std::sort(games.data(), games.data() + games.length(),
              [](const top_node::open& a, const top_node::open& b) {
                return a.listed > b.listed;
              });
    out << "<title>Antichess Incomplete Games</title>"
        << "<h1>Incomplete Games</h1>"
        << "<a href=/welcome>Back to the top</a>";
    if (games_map->count() == 0) {
      out << "<h2>No Incomplete Games to Attach to.</h2>\n";
    } else {
      // One section a game, a rule between two sections.
      for (int i = 0; i < games.length(); i++) {
        const top_node::open& o = games[i];
        if (i > 0) out << "<hr>\n";
        out << "<h2>About this game</h2>\n";
        o.g->settle_clocks();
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
  map<string, top_node::open>* games_map;
};

}  // namespace

http_response* top_node::incomplete_games(request*) {
  return new games_response(open_games);
}
