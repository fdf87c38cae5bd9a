// The incomplete-games page: every game with a free seat, with a form to
// join it.
#include <ostream>

#include "config.h"
#include "game.h"
#include "html_escape.h"
#include "http_response.h"
#include "player.h"
#include "top_node.h"

namespace {

// Reads the root's open-games table when it is written, not before.
class games_response : public normal_response {
 public:
  games_response(map<string, string>* headers,
                 map<string, top_node::open>* games_map)
      : normal_response(true), headers_(headers), games_map(games_map) {}

  void body(std::ostream& out) override {
    generator<string>* keys = games_map->keys();
    out << "<title>Antichess Incomplete Games</title>"
        << "<h1>Incomplete Games</h1>"
        << "<a href=/welcome>Back to the top</a>";
    if (games_map->count() == 0) {
      out << "<h2>No Incomplete Games to Attach to.</h2>\n"
          << "<hr>\n";
    } else {
      string curr_uri;
      while (keys->get(curr_uri)) {
        top_node::open o = {0, 0};
        CHECK(games_map->find(curr_uri, o), "Bug in map generator. It's not our fault!");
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
        out << "<form method=\"get\" action=\"" << o.g->uri_with_move()
            << "player/" << o.pn << "/attach\">\n";
        out << "Name of Human Player: <input name=\"name\"><br>\n";
        out << "<input type=\"submit\" value=\"Join this game\">\n";
        out << "</form>\n"
            << "<hr>\n";
      }
    }
    out << "<address>" << ANTICHESS_CONTACT_EMAIL << "</address>\n";
    GC_free(keys);
  }

 private:
  map<string, string>* headers_;
  map<string, top_node::open>* games_map;
};

}  // namespace

http_response* top_node::incomplete_games(map<string, string>* headers) {
  return new games_response(headers, open_games);
}
