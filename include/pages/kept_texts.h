// What the pages of both faces keep of a game between requests.
#ifndef ANTICHESS_KEPT_TEXTS_H
#define ANTICHESS_KEPT_TEXTS_H

#include "gc_object.h"
#include "square_at.h"

class game;

// What the pages keep of a game between requests (game::page_texts), each
// part remade by its owner when the game has moved on: the state's parts
// (play_api.cc) and the classic game page (game_node.cc); the moves as
// text are the game's own (game::notation_texts). Answers for a version
// are then made once, however many ask.
struct kept_texts : public gc_object {
  gc_object* state = nullptr;
  gc_object* classic = nullptr;
  // The square selected on the classic board page (board_node), kept
  // while the board stays at the position it was selected in
  // (chess_display_board::position_version): a move clears it.
  bool selecting = false;
  square_at selected;
  unsigned long selected_in = 0;
  // The game was rebuilt from the archive of finished games: it is shown,
  // never changed (archived_games.h).
  bool archived = false;
};
kept_texts& kept_texts_of(game& g);

#endif
