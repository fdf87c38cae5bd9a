// The kinds of piece: for each its board-file letter, its name, its worth
// to the evaluation and the way it moves; and the shading of the squares.
// Whatever differs from one kind of piece to another is written here once;
// move generation, the availability test, the path test, the board file,
// the evaluation and the board page all read it from here.
#ifndef ANTICHESS_PIECE_H
#define ANTICHESS_PIECE_H

#include "chess_display_board.h"

// One step of a piece: dx files toward the h-file, dy ranks toward rank 8.
struct step {
  int dx, dy;
};

// The eight directions, the straight ones first: a rook goes along the
// first four, a bishop along the last four, a queen along all eight.
inline constexpr step directions[8] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                       {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
// The knight's jumps.
inline constexpr step knight_jumps[8] = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2},
                                         {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
// The king's steps to its eight neighbours, the rank below first, each rank
// from the a-file side.
inline constexpr step king_steps[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                       {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// Everything about one kind of piece.
struct piece_kind {
  // The board-file letter of a white piece (a black one's is in lower
  // case); '-' for no piece.
  char code;
  // The name the piece images use; "blank" for an empty square.
  const char* name;
  // What losing a piece of this kind to a capture costs its owner.
  long capture_value;
  // Its weight in its owner's position (nearer 0 is better).
  long weight;
  // How it moves, except for a pawn (see below): it takes one of these
  // steps, or with `slides` any number of the same step up to the first
  // piece in the way, which it may take if it is the opponent's.
  const step* steps;
  int step_count;
  bool slides;
};

// Indexed by chess_display_board::chess_piece.
inline constexpr piece_kind piece_kinds[8] = {
    // invalid: what a square holds when the board file had a bad letter;
    // never on a board in play.
    {'-', "ACK! YOU WANT WHAT?", 0, 0, nullptr, 0, false},
    {'-', "blank", 0, 0, nullptr, 0, false},  // none
    {'P', "pawn", 1, -7, nullptr, 0, false},
    {'R', "rook", 5, -2, directions, 4, true},
    {'N', "knight", 3, -4, knight_jumps, 8, false},
    {'B', "bishop", 5, -2, directions + 4, 4, true},
    {'Q', "queen", 7, -2, directions, 8, true},
    {'K', "king", 2, -6, king_steps, 8, false},
};
static_assert(sizeof piece_kinds / sizeof piece_kinds[0] ==
                  chess_display_board::king + 1,
              "one entry for each kind of piece");

inline const piece_kind& kind_of(chess_display_board::chess_piece p) {
  unsigned i = static_cast<unsigned>(p);
  return piece_kinds[i < 8 ? i : 0];  // 0: invalid
}

// Pawns. A pawn goes one rank forward onto an empty square, two from its
// starting rank when both squares are empty, and one rank forward
// diagonally only to take an opponent's piece. On either end rank it
// becomes a queen. (The path test, chess_display_board::move_validity,
// allows the two-rank advance from any rank.)
inline int pawn_forward(int player) { return player == 0 ? 1 : -1; }
inline int pawn_start_rank(int player) { return player == 0 ? 1 : 6; }
// The files a pawn captures toward, in the order of the move lists.
inline constexpr int pawn_capture_files[2] = {1, -1};
// Whether rank y is rank 1 or rank 8.
inline bool on_end_rank(int y) { return y == 0 || y == 7; }
// What a promoted pawn becomes.
inline constexpr chess_display_board::chess_piece promotion_piece =
    chess_display_board::queen;
// Whether a piece of kind p arriving on rank y is promoted: a pawn on
// either end rank, whatever its colour.
inline bool promotes(chess_display_board::chess_piece p, int y) {
  return p == chess_display_board::pawn && on_end_rank(y);
}

// What a move does to its two squares: the piece on `from` goes to `to`,
// on rank y, in place of whatever stood there, promoted if it is due.
// Answers what stood there (nothing when `to` is `from`).
inline chess_display_board::square_content move_between(
    chess_display_board::square_content& from, chess_display_board::square_content& to, int y) {
  chess_display_board::square_content piece = from;
  from.piece_type = chess_display_board::none;
  from.piece_color = chess_display_board::no_color;
  chess_display_board::square_content taken = to;
  to.piece_type =
      promotes(piece.piece_type, y) ? promotion_piece : piece.piece_type;
  to.piece_color = piece.piece_color;
  return taken;
}

// The colour of player p's pieces: white for 0, black for 1.
inline chess_display_board::color color_of(int player) {
  return player == 0 ? chess_display_board::white : chess_display_board::black;
}

// The shading of the square on file x, rank y (both 0 to 7): a1 is dark
// (black), b1 and a2 light (white).
inline chess_display_board::color square_shade(int x, int y) {
  return (x + y) % 2 == 0 ? chess_display_board::black
                          : chess_display_board::white;
}

#endif
