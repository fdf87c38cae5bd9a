// A player of a game as the classic pages address it
// (GAME/MOVE/player/N/...): its requests, and its panel on the game page.
#ifndef ANTICHESS_PLAYER_NODE_H
#define ANTICHESS_PLAYER_NODE_H

#include "web_node.h"

class byte_buffer;
class game;

class player_node : public web_node {
 public:
  player_node(game* g, int seat);
  // set_name and set_time; a person's attach, detach and forfeit; the
  // computer's make_move and set.
  http_response* get(string uri, request* req) override;
  game* model() const { return game_; }
  int seat() const { return seat_; }

 private:
  game* game_;
  int seat_;
};

// Seat's panel on g's game page for viewer.
void write_player_panel(byte_buffer& out, const game& g, int seat, int viewer);

#endif
