// The chess move record, its text on the classic pages, and reading a
// move from the classic pages' text.
#include "chess_capture_move.h"

#include <iostream>

#include "piece.h"

unsigned long chess_capture_move::typeinfo = new_typeinfo();

chess_capture_move::chess_capture_move(square_at from, square_at to,
                                       const chess_display_board* b)
    : p{from, to} {
  chess_display_board::square_content dest = b->fetch(to);
  taken = dest.piece_type;
  color_taken = dest.piece_color;
  // The source is read only for a move to an end rank.
  promotion =
      on_end_rank(to.rank()) && promotes(b->fetch(from).piece_type, to.rank());
}

chess_capture_move::chess_capture_move(const chess_capture_move& other)
    : move(other),
      p(other.get_path()),
      color_taken(other.color_taken),
      taken(other.taken),
      promotion(other.promotion) {}

void chess_capture_move::display(map<string, string>*, std::ostream& out) {
  out << move_display_text(p) << std::endl;
}

int chess_capture_move::operator==(move& other) {
  chess_capture_move* o = tag_cast<chess_capture_move>(other);
  if (o == nullptr) return 0;
  return o->p == p && o->taken == taken && o->color_taken == color_taken &&
         o->promotion == promotion;
}

move* chess_capture_move::copy() { return new chess_capture_move(*this); }

void* chess_capture_move::force(unsigned long& tag) {
  return tag == typeinfo ? this : nullptr;
}

// The text is read as every face reads a move (read_move_text).
int stomove(string s, chess_capture_move& m, board* b) {
  if (b == nullptr) return 0;
  chess_display_board::path p;
  if (!read_move_text(std_of(s), p)) return 0;
  chess_display_board* cb = tag_cast<chess_display_board>(*b);
  if (cb == nullptr) return 0;
  m = chess_capture_move(p.from, p.to, cb);
  return 1;
}
