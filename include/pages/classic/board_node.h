// A game's board as the classic pages address it (GAME/MOVE/board/...):
// a move typed into the form, a move made by two clicks (select, then
// dest), and saving the game to a board file; and the board's share of the
// game page.
#ifndef ANTICHESS_BOARD_NODE_H
#define ANTICHESS_BOARD_NODE_H

#include "square_at.h"
#include "web_node.h"

class byte_buffer;
class game;

class board_node : public web_node {
 public:
  explicit board_node(game* g) : game_(g) {}
  http_response* get(string uri, request* req) override;
  game* model() const { return game_; }

 private:
  game* game_;
};

// The board's share of g's game page for viewer: whose turn it is, the
// squares (links that select and move for the viewer on its turn), the
// move form and the save form.
void write_board(byte_buffer& out, game& g, int viewer);

// The square selected on g's board page: true with at while there is one.
bool board_selection(game& g, square_at& at);

#endif
