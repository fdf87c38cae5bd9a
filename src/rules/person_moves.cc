/*
 * Lists the legal moves of player p by trying all 64 targets for each piece of p's colour.
 */
#include "person_moves.h"

#include "piece.h"

array<chess_capture_move*>* person_moves(const chess_display_board& b, int p) {
  array<chess_capture_move*>* list = new array<chess_capture_move*>();
  chess_display_board::color own = color_of(p);
  for (int from = 0; from < 64; from++) {
    square_at origin = square_at::at_index(from);
    if (b.fetch(origin).piece_color != own) continue;
    for (int to = 0; to < 64; to++) {
      chess_capture_move m(origin, square_at::at_index(to), &b);
      // m lasts one turn of the loop, so the list gets a copy.
      if (b.is_legal_move(m, p) == 1)
        list->append(static_cast<chess_capture_move*>(m.copy()));
    }
  }
  return list;
}
