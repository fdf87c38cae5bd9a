// The chess move: a path plus what it captures and whether it promotes.
#ifndef ANTICHESS_CHESS_CAPTURE_MOVE_H
#define ANTICHESS_CHESS_CAPTURE_MOVE_H

#include "board.h"
#include "chess_display_board.h"

class chess_capture_move : public move {
 public:
  static unsigned long typeinfo;

  chess_capture_move() {}
  chess_capture_move(square_at from, square_at to,
                     chess_display_board::chess_piece piece_taken,
                     chess_display_board::color taken_color, bool is_promotion)
      : p{from, to},
        color_taken(taken_color),
        taken(piece_taken),
        promotion(is_promotion) {}
  // Reads the destination (and, on the end ranks, the source) of b.
  chess_capture_move(square_at from, square_at to,
                     const chess_display_board* b);
  chess_capture_move(const chess_capture_move& other);
  chess_capture_move& operator=(const chess_capture_move& other) {
    p = other.p;
    color_taken = other.color_taken;
    taken = other.taken;
    promotion = other.promotion;
    return *this;
  }

  void display(map<string, string>* headers, std::ostream& out) override;
  int operator==(move& other) override;
  move* copy() override;
  void* force(unsigned long& tag) override;
  virtual chess_display_board::path get_path() const { return p; }

  chess_display_board::chess_piece get_piece_taken() const { return taken; }
  chess_display_board::color get_color_taken() const { return color_taken; }
  bool was_promotion() const { return promotion; }

 private:
  chess_display_board::path p;
  chess_display_board::color color_taken;
  chess_display_board::chess_piece taken;
  bool promotion;
};

// 1 with the move in m when s is a move text as read_move_text reads it
// (e2-e4, e2xe4; not e2e4) and b is a chess board; 0 otherwise (m unchanged).
// The classic pages, the referee exchange and the journals read moves with
// it, the JSON interface with read_move_text itself: one reading for all.
int stomove(string s, chess_capture_move& m, board* b);

#endif
