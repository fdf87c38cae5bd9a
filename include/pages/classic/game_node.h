// A game as the site addresses it (/NUMBER/...): the classic words under
// its number, the move-number protocol that leads to its board and
// players, and the JSON interface (api/...). The node holds the game; the
// game knows nothing of requests.
#ifndef ANTICHESS_GAME_NODE_H
#define ANTICHESS_GAME_NODE_H

#include "web_node.h"

class board_node;
class game;
class player_node;

class game_node : public web_node {
 public:
  explicit game_node(game* g);
  // The game's clocks are settled before anything is made of a request.
  http_response* get(string uri, request* req) override;
  // False while a player of the game thinks away from the server, except
  // for the JSON interface, which answers at once.
  bool ready_for(string uri) override;
  game* model() const { return game_; }

 private:
  game* game_;
  board_node* board_;
  player_node* players_[2];
};

// The game of a node among the site root's children, or null.
game* game_of(web_node* child);

// The classic game page for viewer (0 or 1), read from the game when it is
// written.
http_response* game_page(game& g, request* req, int viewer);

// The refusal of a request that acts for a seat of g it does not hold.
http_response* refuse_stranger(const game& g, int seat);

// The referee's plain-text answer about g.
http_response* ref_display(game& g, request* req);

#endif
