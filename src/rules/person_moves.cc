#include "person_moves.h"

#include "piece.h"

array<chess_capture_move*>* person_moves(const chess_display_board& b, int p) {
  array<chess_capture_move*>* list = new array<chess_capture_move*>();
  chess_display_board::color own = color_of(p);
  for (int y1 = 0; y1 < 8; y1++)
    for (int x1 = 0; x1 < 8; x1++) {
      if (b.fetch(y1, x1).piece_color != own) continue;
      for (int y2 = 0; y2 < 8; y2++)
        for (int x2 = 0; x2 < 8; x2++) {
          chess_capture_move m(x1, y1, x2, y2, &b);
          if (b.is_legal_move(m, p) == 1)
            list->append(static_cast<chess_capture_move*>(m.copy()));
        }
    }
  return list;
}
