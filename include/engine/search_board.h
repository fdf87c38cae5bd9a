// The alpha-beta search's own board: the position as bitboards (a set of
// squares per colour and per kind of piece, one bit per square, a1 first)
// with precomputed attack tables, so that listing, counting, making and
// taking back moves costs a few instructions each. The material (the
// rules' weights) and the position's key are kept up to date move by
// move.
//
// It lists exactly the moves the rules' generator lists (antichess_board::
// list_moves), though not in the same order; the rules' generator stays
// the judge of every move played: a move the search chooses is looked up
// in the rules' list before it is made.
#ifndef ANTICHESS_SEARCH_BOARD_H
#define ANTICHESS_SEARCH_BOARD_H

#include <cstdint>
#include <string>

#include "antichess_board.h"

class search_board {
 public:
  // A copy of b's position and side to move.
  explicit search_board(const chess_display_board& b);

  int to_move() const { return side; }
  // The position's key, as position_hash gives it.
  std::uint64_t key() const { return key_; }
  // Lists the moves of the side to move into out (room for
  // max_listed_moves) and answers how many: only captures when there is
  // one, captures being compulsory.
  int list_moves(listed_move* out) const;
  // How many moves p would have were it to move.
  int count_moves(int p) const;
  // Whether p has any move at all, captures or not.
  bool has_move(int p) const;
  // The winner as antichess_board::winner decides it: white when white has
  // no move, else black when black has none, else -1.
  int winner() const;
  // Makes m, one of list_moves' moves, and passes the turn.
  void make(const listed_move& m);
  // Takes back m, the last move made.
  void unmake(const listed_move& m);
  // The rules' evaluation of p's pieces (antichess_board::evaluate).
  int material(int p) const { return material_[p]; }
  // The leaves depth plies deep (perft), the last ply counted from the
  // length of the move list.
  long perft(int depth);
  // Whether a pawn stands on square index s.
  bool pawn_on(int s) const { return (kinds[chess_display_board::pawn] >> s) & 1; }

 private:
  void put(int s, int kind, int colour);
  void lift(int s, int kind, int colour);
  // Adds p's captures (Captures) or quiet moves to out from its n-th
  // place; answers the new count.
  template <bool Captures>
  int add_moves(int p, listed_move* out, int n) const;

  std::uint64_t colours[2];  // white 0, black 1
  std::uint64_t kinds[8];    // by chess_display_board::chess_piece
  std::uint8_t kind_on[64];  // chess_display_board::none when empty
  int side;
  int material_[2];
  std::uint64_t key_;
};

// Where the search's board disagrees with the rules on b's position: the
// moves of the side to move (as sets), the number of moves and whether
// there is one for each side, the winner, the material, and for each move
// the key and material once made and the position once taken back. Empty
// when they agree. b is changed while checking and left as it was.
std::string differences_from_rules(antichess_board* b);

#endif
