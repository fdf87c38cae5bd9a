// The chess move record, its text forms, and reading squares and moves
// from text.
#include "chess_capture_move.h"

#include <cctype>
#include <iostream>

#include "piece.h"

unsigned long chess_capture_move::typeinfo = new_typeinfo();

chess_capture_move::chess_capture_move(int x1, int y1, int x2, int y2,
                                       const chess_display_board* b) {
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  chess_display_board::square dest = b->fetch(y2, x2);
  taken = dest.piece_type;
  color_taken = dest.piece_color;
  // The source is read only for a move to an end rank.
  promotion = on_end_rank(y2) && promotes(b->fetch(y1, x1).piece_type, y2);
}

chess_capture_move::chess_capture_move(const chess_capture_move& other)
    : move(other),
      p(other.get_path()),
      color_taken(other.color_taken),
      taken(other.taken),
      promotion(other.promotion) {}

void chess_capture_move::display(map<string, string>*, std::ostream& out) {
  out << static_cast<char>('a' + p.x1) << (p.y1 + 1) << "->"
      << static_cast<char>('a' + p.x2) << (p.y2 + 1) << std::endl;
}

int chess_capture_move::operator==(move& other) {
  chess_capture_move* o = tag_cast<chess_capture_move>(other);
  if (o == nullptr) return 0;
  return o->p.x1 == p.x1 && o->p.y1 == p.y1 && o->p.x2 == p.x2 &&
         o->p.y2 == p.y2 && o->taken == taken &&
         o->color_taken == color_taken && o->promotion == promotion;
}

move* chess_capture_move::copy() { return new chess_capture_move(*this); }

void* chess_capture_move::force(unsigned long& tag) {
  return tag == typeinfo ? this : nullptr;
}

int parse_square(string s, int& row, int& column) {
  if (s.length() != 2) return 0;
  char file = static_cast<char>(tolower(static_cast<unsigned char>(s[0])));
  if (file < 'a' || file > 'h') return 0;
  column = file - 'a';
  char rank = s[1];
  if (rank < '1' || rank > '8') return 0;
  row = rank - '1';
  return 1;
}

int stomove(string s, chess_capture_move& m, board* b) {
  if (s.length() != 5 || b == nullptr) return 0;
  int y1, x1, y2, x2;
  if (!parse_square(s.substring(0, 2), y1, x1)) return 0;
  if (!parse_square(s.substring(3, 2), y2, x2)) return 0;
  chess_display_board* cb = tag_cast<chess_display_board>(*b);
  if (cb == nullptr) return 0;
  m = chess_capture_move(x1, y1, x2, y2, cb);
  return 1;
}
