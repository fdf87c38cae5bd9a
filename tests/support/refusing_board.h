// A board whose rules refuse one move that the plain rules allow: the
// alpha-beta search, which lists moves with its own generator, may choose
// it, and the rules' refusal must win.
#ifndef TESTS_REFUSING_BOARD_H
#define TESTS_REFUSING_BOARD_H

#include <istream>

#include "antichess_board.h"

class refusing_board : public antichess_board {
 public:
  refusing_board(std::istream& in, move_path refused)
      : antichess_board(in), no(refused) {}
  explicit refusing_board(move_path refused) : no(refused) {}
  int is_legal_move(move& m, int p) const override {
    chess_capture_move* cm = tag_cast<chess_capture_move>(m);
    if (cm != nullptr && cm->get_path() == no) return 0;
    return antichess_board::is_legal_move(m, p);
  }
  move_generator* valid_moves(int p) const override {
    array<chess_capture_move>* kept = new array<chess_capture_move>();
    move_generator* all = antichess_board::valid_moves(p);
    move* m;
    while (all->get(m)) {
      chess_capture_move* cm = tag_cast<chess_capture_move>(*m);
      if (!(cm->get_path() == no)) kept->append(*cm);
    }
    return new antichess_move_gen(kept);
  }
  board* clone() const override {
    refusing_board* b = new refusing_board(no);
    board::clone_part(*b);
    chess_display_board::clone_part(*b);
    antichess_board::clone_part(*b);
    return b;
  }

 private:
  move_path no;
};

#endif
