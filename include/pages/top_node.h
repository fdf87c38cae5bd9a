// The site root: the welcome page, starting games, the open-games table and
// the incomplete-games page; its children are the games by number.
#ifndef ANTICHESS_TOP_NODE_H
#define ANTICHESS_TOP_NODE_H

#include "dir_node.h"
#include "lobby.h"

class board;
class game;
class player;

class top_node : public dir_node, public lobby {
 public:
  // A game with a free seat.
  struct open {
    game* g;
    int pn;  // the free seat's player number
  };

  top_node(string base, string asset);
  // There is one root: a copy would share its tables of games.
  top_node(const top_node&) = delete;
  top_node& operator=(const top_node&) = delete;
  http_response* get(string uri, map<string, string>* headers) override;
  http_response* get_self(string query, map<string, string>* headers) override;

  http_response* welcome(map<string, string>* headers) override;
  http_response* new_game(string query, map<string, string>* headers);
  http_response* ref_new_game(string query, map<string, string>* headers);
  http_response* incomplete_games(map<string, string>* headers);

  void add_to_detached(game* g, int player_num) override;
  void remove_from_detached(game* g) override;
  bool is_detached(game* g) override;

  map<string, open>* open_table() const { return open_games; }

 private:
  // Numbers a new game of b between the player who asked for it and the
  // opponent, makes it with its URI and adds it as a child.
  game* register_game(board* b, player* creator, player* opponent,
                      bool creator_is_white);

  map<string, open>* open_games;
  string asset_base_;
};

#endif
