// Whether a player has any move at all, stopping at the first one found.
#include "antichess_board.h"
#include "check.h"

bool antichess_board::are_valid_move_available(int player_num,
                                               bool only_if_to_move) const {
  if (only_if_to_move && player_num != current_player()) return false;
  if (pieces_remaining(player_num) == 0) return false;
  color own, opp;
  int d;
  if (player_num == 0) {
    own = white;
    opp = black;
    d = 1;
  } else {
    CHECK(player_num==1, "Invalid player");
    own = black;
    opp = white;
    d = -1;
  }
  const square* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);

    // A square on the board that is empty or holds an opponent piece.
#define TARGET(tx, ty)                                  \
  do {                                                  \
    int tx_ = (tx), ty_ = (ty);                         \
    if (tx_ >= 0 && tx_ <= 7 && ty_ >= 0 && ty_ <= 7 && \
        rows[ty_][tx_].piece_color != own)              \
      return true;                                      \
  } while (0)

  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      const square& s = rows[y][x];
      if (s.piece_color != own) continue;
      switch (s.piece_type) {
        case pawn: {
          int y1 = y + d;
          if (y1 < 0 || y1 > 7) break;
          if (rows[y1][x].piece_type == none) return true;
          // The double step needs the single step free, so it can add
          // nothing once the single step is blocked.
          if (x + 1 <= 7 && rows[y1][x + 1].piece_color == opp) return true;
          if (x - 1 >= 0 && rows[y1][x - 1].piece_color == opp) return true;
          break;
        }
        case knight:
          TARGET(x + 1, y + 2);
          TARGET(x - 1, y + 2);
          TARGET(x + 1, y - 2);
          TARGET(x - 1, y - 2);
          TARGET(x + 2, y + 1);
          TARGET(x + 2, y - 1);
          TARGET(x - 2, y + 1);
          TARGET(x - 2, y - 1);
          break;
        case rook:
          TARGET(x + 1, y);
          TARGET(x - 1, y);
          TARGET(x, y + 1);
          TARGET(x, y - 1);
          break;
        case bishop:
          TARGET(x + 1, y + 1);
          TARGET(x + 1, y - 1);
          TARGET(x - 1, y + 1);
          TARGET(x - 1, y - 1);
          break;
        case queen:
          TARGET(x + 1, y);
          TARGET(x - 1, y);
          TARGET(x, y + 1);
          TARGET(x, y - 1);
          TARGET(x + 1, y + 1);
          TARGET(x + 1, y - 1);
          TARGET(x - 1, y + 1);
          TARGET(x - 1, y - 1);
          break;
        case king:
          for (int ty = y - 1; ty <= y + 1; ty++)
            for (int tx = x - 1; tx <= x + 1; tx++)
              if (tx != x || ty != y) TARGET(tx, ty);
          break;
        default:
          break;
      }
    }
  }
#undef TARGET
  return false;
}
