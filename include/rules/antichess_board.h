// The antichess rules on a chess position: compulsory capture, making and
// taking back moves, the winner, move generation and the evaluation.
#ifndef ANTICHESS_ANTICHESS_BOARD_H
#define ANTICHESS_ANTICHESS_BOARD_H

#include <iosfwd>

#include "chess_capture_move.h"
#include "chess_display_board.h"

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
  using chess_display_board::force;

  int apply_internal(chess_capture_move* m, int p);
  bool are_valid_move_available(int p, bool only_if_to_move) const;
  void clone_part(antichess_board& to) const;

 private:
  // One generated move, before it becomes a chess_capture_move.
  struct packed_move {
    signed char x1, y1, x2, y2;
    unsigned char taken, color_taken, promotion;
  };
  // The most moves one side can have: each of its n pieces goes to at most
  // 64 - n squares.
  enum { max_moves = 1024 };
  // Lists p's moves into out in generation order, captures only when there
  // are any; answers their number. With probe set, answers 1 at the first
  // capture found and 0 when there is none, recording nothing.
  int scan_moves(int p, packed_move* out, bool probe) const;
  // True when p, being the player to move, has a capture.
  bool capture_available(int p) const;

  mutable int cached_evaluation;
  // The player and the position version the cached evaluation belongs to.
  mutable int cached_player;
  mutable unsigned long cached_version;
};

// Yields the moves of one generation, in order, by address.
class antichess_move_gen : public move_generator {
 public:
  explicit antichess_move_gen(const array<chess_capture_move>* moves)
      : index(0), count(moves->length()), moves(moves) {}
  bool get(move*& m) override;
  // The number of moves the generator yields in all.
  int size() const { return count; }

 private:
  int index;
  int count;
  const array<chess_capture_move>* moves;
};

void add_to_array(chess_capture_move m, array<chess_capture_move>* captures,
                  array<chess_capture_move>* plain);

#endif
