// The antichess rules on a chess position: compulsory capture, making and
// taking back moves, the winner, move generation and the evaluation.
#ifndef ANTICHESS_ANTICHESS_BOARD_H
#define ANTICHESS_ANTICHESS_BOARD_H

#include <iosfwd>

#include "chess_capture_move.h"
#include "chess_display_board.h"

// One move as move generation lists it: its squares, what stands on the
// destination (kind and colour; none for an empty square) and whether the
// mover is promoted there. Plain numbers, so that a search can keep lists
// of them without making an object for each.
struct listed_move {
  square_at from, to;
  unsigned char taken, color_taken, promotion;

  move_path path() const { return {from, to}; }
  // The same move as a move object.
  chess_capture_move as_move() const {
    return chess_capture_move(
        from, to, static_cast<chess_display_board::chess_piece>(taken),
        static_cast<chess_display_board::color>(color_taken), promotion != 0);
  }
};

// The most moves one side can have: each of its n pieces goes to at most
// 64 - n squares.
const int max_listed_moves = 1024;

class antichess_board : public chess_display_board {
 public:
  static unsigned long typeinfo;

  antichess_board();
  explicit antichess_board(std::istream& in);
  ~antichess_board() override;

  int is_legal_move(move& m, int p) const override;
  move_result apply(move& m, int p) override;
  int unapply(move& m, int p) override;
  int winner() override;
  bool valid_move_available(int p) const override;
  move_generator* valid_moves(int p) const override;
  long eval_move_delta(int p, move& m, int mover) const override;
  long evaluate(int p) const override;
  board* clone() const override;
  long suggest_time(long remaining) const override;
  void* force(unsigned long& tag) override;
  const void* force(unsigned long& tag) const override;

  // Makes m, for player p, without the legality test: for moves that
  // valid_moves has given.
  void apply_internal(chess_capture_move* m, int p);
  // Whether player p has any move at all, captures or not; with
  // only_if_to_move, false unless p is the player to move.
  bool are_valid_move_available(int p, bool only_if_to_move) const;
  void clone_part(antichess_board& to) const;

  // Lists player p's moves into out (room for max_listed_moves) and answers
  // how many: the very moves valid_moves(p) yields, in the same order, made
  // by the same code. None unless p is the player to move.
  int list_moves(int p, listed_move* out) const;

 private:
  // True when p, being the player to move, has a capture.
  bool capture_available(int p) const;
  // Whether player p would have any move at all once the legal move m were
  // made. The board itself is left as it is.
  bool has_move_after(const chess_capture_move& m, int p) const;

  mutable int cached_evaluation;
  // The player and the position version the cached evaluation belongs to.
  mutable int cached_player;
  mutable unsigned long cached_version;
};

// Yields the moves of one generation, in order, by address.
class antichess_move_gen : public move_generator {
 public:
  // Hands out the moves of `list`, which it keeps.
  explicit antichess_move_gen(array<chess_capture_move>* list)
      : index(0), count(list->length()), moves(list) {}
  antichess_move_gen(const antichess_move_gen&) = delete;
  antichess_move_gen& operator=(const antichess_move_gen&) = delete;
  bool get(move*& m) override;
  // The number of moves the generator yields in all.
  int size() const { return count; }

 private:
  int index;
  int count;
  array<chess_capture_move>* moves;
};

#endif
