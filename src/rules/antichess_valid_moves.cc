// Legal move generation: one pass over the board in a fixed order, listing
// the captures only when there are any.
#include "antichess_board.h"
#include "check.h"

int antichess_board::scan_moves(int p, packed_move* out, bool probe) const {
  const chess_display_board::color own = (p == 0) ? white : black;
  const int d = (p == 0) ? 1 : -1;
  const int start_row = (p == 0) ? 1 : 6;
  const square* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);

  int count = 0;
  bool capturing = false;

  // Offers the move from (x, y) to the square (tx, ty), already read into
  // the local copy t (a copy, so that the writes to out, which may alias
  // anything, do not force the square to be read again). A probe returns
  // 1 from the scan at its first capture.
#define OFFER(tx, ty, t)                                          \
  do {                                                            \
    if ((t).piece_type != none) {                                 \
      if (probe) return 1;                                        \
      if (!capturing) {                                           \
        capturing = true;                                         \
        count = 0;                                                \
      }                                                           \
    } else if (capturing || probe) {                              \
      break;                                                      \
    }                                                             \
    packed_move& pm = out[count++];                               \
    pm.x1 = static_cast<signed char>(x);                          \
    pm.y1 = static_cast<signed char>(y);                          \
    pm.x2 = static_cast<signed char>(tx);                         \
    pm.y2 = static_cast<signed char>(ty);                         \
    pm.taken = static_cast<unsigned char>((t).piece_type);        \
    pm.color_taken = static_cast<unsigned char>((t).piece_color); \
    pm.promotion = (piece == pawn && ((ty) == 0 || (ty) == 7));   \
  } while (0)

  // A target square that is empty or holds an opponent piece.
#define TRY(tx, ty)                                     \
  do {                                                  \
    int tx_ = (tx), ty_ = (ty);                         \
    if (tx_ >= 0 && tx_ <= 7 && ty_ >= 0 && ty_ <= 7) { \
      const square t_ = rows[ty_][tx_];                 \
      if (t_.piece_color != own) OFFER(tx_, ty_, t_);   \
    }                                                   \
  } while (0)

  int left = pieces_remaining(p);
  for (int y = 0; y < 8; y++) {
    const square* row = rows[y];
    for (int x = 0; x < 8; x++) {
      if (left <= 0) goto finished;
      const square s = row[x];
      if (s.piece_color != own) continue;
      left--;
      const chess_piece piece = s.piece_type;
      switch (piece) {
        case pawn: {
          int y1 = y + d;
          if (y1 < 0 || y1 > 7) break;
          const square* ahead = rows[y1];
          const square a = ahead[x];
          if (a.piece_type == none) {
            OFFER(x, y1, a);
            if (y == start_row) {
              const square t2 = rows[y1 + d][x];
              if (t2.piece_type == none) OFFER(x, y1 + d, t2);
            }
          }
          if (x + 1 <= 7) {
            const square t = ahead[x + 1];
            if (t.piece_color != own && t.piece_type != none)
              OFFER(x + 1, y1, t);
          }
          if (x - 1 >= 0) {
            const square t = ahead[x - 1];
            if (t.piece_color != own && t.piece_type != none)
              OFFER(x - 1, y1, t);
          }
          break;
        }
        case knight:
          TRY(x + 1, y + 2);
          TRY(x - 1, y + 2);
          TRY(x + 1, y - 2);
          TRY(x - 1, y - 2);
          TRY(x + 2, y + 1);
          TRY(x + 2, y - 1);
          TRY(x - 2, y + 1);
          TRY(x - 2, y - 1);
          break;
        case rook:
        case queen:
        case bishop:
          if (piece != bishop) {
            for (int tx = x + 1; tx <= 7; tx++) {
              const square t = row[tx];
              if (t.piece_color == own) break;
              OFFER(tx, y, t);
              if (t.piece_type != none) break;
            }
            for (int tx = x - 1; tx >= 0; tx--) {
              const square t = row[tx];
              if (t.piece_color == own) break;
              OFFER(tx, y, t);
              if (t.piece_type != none) break;
            }
            for (int ty = y + 1; ty <= 7; ty++) {
              const square t = rows[ty][x];
              if (t.piece_color == own) break;
              OFFER(x, ty, t);
              if (t.piece_type != none) break;
            }
            for (int ty = y - 1; ty >= 0; ty--) {
              const square t = rows[ty][x];
              if (t.piece_color == own) break;
              OFFER(x, ty, t);
              if (t.piece_type != none) break;
            }
          }
          if (piece != rook) {
            // The four diagonals by distance: (+,+), (+,-), (-,+), (-,-).
            bool open_pp = true, open_pm = true, open_mp = true, open_mm = true;
            for (int i = 1; i <= 7; i++) {
              int xp = x + i, xm = x - i, yp = y + i, ym = y - i;
              bool xp_on = xp <= 7, xm_on = xm >= 0;
              bool yp_on = yp <= 7, ym_on = ym >= 0;
              open_pp = open_pp && xp_on && yp_on;
              open_pm = open_pm && xp_on && ym_on;
              open_mp = open_mp && xm_on && yp_on;
              open_mm = open_mm && xm_on && ym_on;
              if (!(open_pp || open_pm || open_mp || open_mm)) break;
              if (open_pp) {
                const square t = rows[yp][xp];
                if (t.piece_type != none) open_pp = false;
                if (t.piece_color != own) OFFER(xp, yp, t);
              }
              if (open_pm) {
                const square t = rows[ym][xp];
                if (t.piece_type != none) open_pm = false;
                if (t.piece_color != own) OFFER(xp, ym, t);
              }
              if (open_mp) {
                const square t = rows[yp][xm];
                if (t.piece_type != none) open_mp = false;
                if (t.piece_color != own) OFFER(xm, yp, t);
              }
              if (open_mm) {
                const square t = rows[ym][xm];
                if (t.piece_type != none) open_mm = false;
                if (t.piece_color != own) OFFER(xm, ym, t);
              }
            }
          }
          break;
        case king:
          for (int ty = y - 1; ty <= y + 1; ty++) {
            if (ty < 0 || ty > 7) continue;
            const square* trow = rows[ty];
            for (int tx = x - 1; tx <= x + 1; tx++) {
              if (tx < 0 || tx > 7 || (tx == x && ty == y)) continue;
              const square t = trow[tx];
              if (t.piece_color != own) OFFER(tx, ty, t);
            }
          }
          break;
        default:
          break;
      }
    }
  }
finished:
#undef TRY
#undef OFFER
  if (probe) return 0;
  return count;
}

bool antichess_board::capture_available(int p) const {
  return scan_moves(p, 0, true) != 0;
}

move_generator* antichess_board::valid_moves(int p) const {
  if (p != current_player()) {
    return new antichess_move_gen(new array<chess_capture_move>());
  }
  if (p != 0) CHECK(p==1, "Invalid player");
  packed_move found[max_moves];
  int n = scan_moves(p, found, false);
  // Only the list that is handed out gets storage, sized exactly.
  array<chess_capture_move>* moves = new array<chess_capture_move>(n);
  moves->enlarge_to(n);
  for (int i = 0; i < n; i++) {
    const packed_move& pm = found[i];
    (*moves)[i] = (chess_capture_move(
        pm.x1, pm.y1, pm.x2, pm.y2, static_cast<chess_piece>(pm.taken),
        static_cast<chess_display_board::color>(pm.color_taken),
        pm.promotion != 0));
  }
  return new antichess_move_gen(moves);
}

bool antichess_move_gen::get(move*& m) {
  if (index >= count) return false;
  m = const_cast<chess_capture_move*>(&(*moves)[index]);
  index++;
  return true;
}

void add_to_array(chess_capture_move m, array<chess_capture_move>* captures,
                  array<chess_capture_move>* plain) {
  if (m.get_piece_taken() == chess_display_board::none) {
    plain->append(m);
  } else {
    captures->append(m);
  }
}
