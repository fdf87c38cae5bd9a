// Whether a player has any move at all, stopping at the first one found.
#include "antichess_board.h"
#include "check.h"
#include "piece.h"

namespace {

typedef chess_display_board cdb;

// Whether player_num, with `pieces` pieces on the board whose ranks are
// `rows` (rank 1 first), has any move, captures or not.
bool any_move(const cdb::square_content* const* rows, int pieces, int player_num) {
  if (pieces == 0) return false;
  if (player_num != 0) CHECK(player_num==1, "Invalid player");
  const cdb::color own = color_of(player_num);
  const int forward = pawn_forward(player_num);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      const cdb::square_content& s = rows[y][x];
      if (s.piece_color != own) continue;
      if (s.piece_type == cdb::pawn) {
        int y1 = y + forward;
        if (y1 < 0 || y1 > 7) continue;
        // The two-rank advance needs the square before it empty, so it can
        // add nothing to the one-rank advance.
        if (rows[y1][x].piece_type == cdb::none) return true;
        for (int file : pawn_capture_files) {
          int tx = x + file;
          if (tx < 0 || tx > 7) continue;
          const cdb::square_content& t = rows[y1][tx];
          if (t.piece_color != own && t.piece_type != cdb::none) return true;
        }
        continue;
      }
      // Any other piece can move when the square of one of its steps is on
      // the board and not its own side's; a slider needs go no further.
      const piece_kind& kind = kind_of(s.piece_type);
      for (int i = 0; i < kind.step_count; i++) {
        int tx = x + kind.steps[i].dx, ty = y + kind.steps[i].dy;
        if (tx >= 0 && tx <= 7 && ty >= 0 && ty <= 7 &&
            rows[ty][tx].piece_color != own)
          return true;
      }
    }
  }
  return false;
}

}  // namespace

bool antichess_board::are_valid_move_available(int player_num,
                                               bool only_if_to_move) const {
  if (only_if_to_move && player_num != current_player()) return false;
  const square_content* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);
  return any_move(rows, pieces_remaining(player_num), player_num);
}

bool antichess_board::has_move_after(const chess_capture_move& m, int p) const {
  path pth = m.get_path();
  const int y1 = pth.from.rank(), y2 = pth.to.rank();
  // The move's ranks as it would leave them; the others as they are.
  square_content after[2][8];
  const square_content* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);
  square_content* from_rank = after[0];
  square_content* to_rank = y2 == y1 ? from_rank : after[1];
  for (int x = 0; x < 8; x++) {
    from_rank[x] = rows[y1][x];
    to_rank[x] = rows[y2][x];
  }
  rows[y1] = from_rank;
  rows[y2] = to_rank;
  square_content taken =
      move_between(from_rank[pth.from.file()], to_rank[pth.to.file()], y2);
  int pieces = pieces_remaining(p);
  if (taken.piece_color == color_of(p)) pieces--;
  return any_move(rows, pieces, p);
}
