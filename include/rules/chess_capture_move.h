// The chess move: a path plus what it captures and whether it promotes.
#ifndef ANTICHESS_CHESS_CAPTURE_MOVE_H
#define ANTICHESS_CHESS_CAPTURE_MOVE_H

#include "board.h"
#include "chess_display_board.h"

class chess_capture_move : public move {
 public:
  static unsigned long typeinfo;

  chess_capture_move() {}
  chess_capture_move(int x1, int y1, int x2, int y2,
                     chess_display_board::chess_piece piece_taken,
                     chess_display_board::color taken_color, bool is_promotion)
      : color_taken(taken_color), taken(piece_taken), promotion(is_promotion) {
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
  }
  // Reads the destination (and, on the last rows, the source) of b.
  chess_capture_move(int x1, int y1, int x2, int y2,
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

// 1 with y in row and x in column when s is a square text such as e2.
int parse_square(string s, int& row, int& column);
// 1 with the move in m when s is a move text such as e2-e4 and b is a
// chess board; 0 otherwise (m unchanged).
int stomove(string s, chess_capture_move& m, board* b);

#endif
