// Moves as players read and write them: standard algebraic notation
// (e4, Nf3, exd5, Raxd1, e8=Q), and positions in the one-line notation
// of chess programs (the placement, the side to move and four fields
// this game has no use for).
#ifndef ANTICHESS_MOVE_NOTATION_H
#define ANTICHESS_MOVE_NOTATION_H

#include <string>
#include <string_view>

#include "chess_capture_move.h"
#include "chess_display_board.h"
#include "template/array"

// Move m of the side to move on `before` (the board before it is made),
// written as players read it: the piece's letter (K Q R B N; none for a
// pawn), an x for a capture (after the pawn's file for a pawn), the
// destination, and =Q for a promotion. When another piece of the same
// kind could go to the same square by one of the `allowed` moves (the
// moves the rules allow in that position), the file of the piece that went
// is added, or its rank when the file is shared, or both. Antichess has no
// check, so no + or #.
std::string move_notation(const chess_display_board& before,
                          const chess_capture_move& m,
                          const array<chess_capture_move*>& allowed);

// The board's placement and side to move in the position notation, with
// no castling, no capture in passing and the move counters at 0 and 1:
// "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1".
std::string position_notation(const chess_display_board& b);

// Reads a position in that notation into the board file's text (side to
// move, both clocks at 0, the 8 rows; see board_file.h): true with the
// text, or false with why in words a player can act on. The placement is
// needed; the side to move (w or b) is white when left out. Castling
// rights (this game has no castling), the square of a capture in passing
// (nor that) and the move counters are read for their form and ignored.
// A position in which a side has no move is read like any other: the game
// made of it starts decided, as every face's does.
bool board_text_of_position(std::string_view notation, std::string& text,
                            std::string& why);

#endif
