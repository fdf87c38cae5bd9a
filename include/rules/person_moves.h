// The moves a person may send: what the board's judge accepts.
#ifndef ANTICHESS_PERSON_MOVES_H
#define ANTICHESS_PERSON_MOVES_H

#include "chess_capture_move.h"
#include "template/array"

// Every move player p may make now on b when a person sends it: each move
// the board's own judge (board::is_legal_move: captures are compulsory,
// then the path test) accepts, ordered by origin and destination square.
// It holds the generator's moves (valid_moves), which the computer chooses
// from, and where the path test is wider than the generator (a pawn's
// two-square step from any row, not only its starting row) those moves too.
// The live board offers exactly these, and the classic pages accept
// exactly these, so the two cannot disagree.
array<chess_capture_move*>* person_moves(const chess_display_board& b, int p);

#endif
