// Legal move generation: one pass over the board in a fixed order, listing
// the captures only when there are any.
#include <cstddef>
#include <iterator>
#include <utility>

#include "antichess_board.h"
#include "check.h"
#include "piece.h"

namespace {

typedef chess_display_board cdb;

// The squares from (x, y) to the edge of the board going by s.
inline int reach(int x, int y, step s) {
  int rx = s.dx > 0 ? 7 - x : s.dx < 0 ? x : 7;
  int ry = s.dy > 0 ? 7 - y : s.dy < 0 ? y : 7;
  return rx < ry ? rx : ry;
}

// The number of straight steps at the head of a slider's steps.
constexpr int straight_steps(const piece_kind& kind) {
  int n = 0;
  while (n < kind.step_count &&
         (kind.steps[n].dx == 0 || kind.steps[n].dy == 0))
    n++;
  return n;
}

inline bool on_board(int x, int y) {
  return static_cast<unsigned>(x) <= 7 && static_cast<unsigned>(y) <= 7;
}

// Lists one side's moves in a fixed order: the pieces rank 1 first, each
// rank from the a-file; each piece's moves in the order of its steps (see
// piece.h), a slider's straight lines one after another and then its
// diagonals together, nearest squares first; a pawn's advance before its
// captures. Once a capture is found only captures are listed.
//
// A probe (Probe true) lists nothing and ends the scan at the first
// capture. The functions answering bool answer true when the scan is over,
// which only a probe's can be.
template <bool Probe>
class move_lister {
 public:
  move_lister(const cdb::square_content* const* board_rows, int player,
              listed_move* list)
      : rows(board_rows),
        own(color_of(player)),
        forward(pawn_forward(player)),
        start_rank(pawn_start_rank(player)),
        out(list) {}

  // Scans the board for the moves of the first `pieces` pieces of ours.
  // Answers the number of moves listed; a probe answers 1 when there is a
  // capture and 0 when there is none.
  int scan(int pieces) {
    for (y = 0; y < 8; y++) {
      const cdb::square_content* row = rows[y];
      for (x = 0; x < 8; x++) {
        if (pieces <= 0) return result();
        // Squares are read into local copies, so that the writes to the
        // list, which may alias anything, do not force them to be read
        // again.
        const cdb::square_content s = row[x];
        if (s.piece_color != own) continue;
        pieces--;
        if (piece_moves(s.piece_type)) return 1;
      }
    }
    return result();
  }

 private:
  int result() const { return Probe ? 0 : count; }

  // The moves of a piece of kind `piece`, by the instance of kind_moves
  // for its kind: one for each entry of piece_kinds.
  bool piece_moves(cdb::chess_piece piece) {
    return by_kind(piece, std::make_index_sequence<std::size(piece_kinds)>());
  }
  template <std::size_t... K>
  bool by_kind(cdb::chess_piece piece, std::index_sequence<K...>) {
    bool over = false;
    ((piece == K &&
      (over = kind_moves<static_cast<cdb::chess_piece>(K)>(), true)) ||
     ...);
    return over;
  }

  // Offers the move of our piece to (tx, ty), whose square is t (empty or
  // the opponent's); `promotion` tells whether the piece is promoted there.
  bool offer(int tx, int ty, cdb::square_content t, bool promotion) {
    if (t.piece_type != cdb::none) {
      if (Probe) return true;
      if (!capturing) {
        capturing = true;
        count = 0;
      }
    } else if (Probe || capturing) {
      return false;
    }
    listed_move& pm = out[count++];
    pm.from = square_at(x, y);
    pm.to = square_at(tx, ty);
    pm.taken = static_cast<unsigned char>(t.piece_type);
    pm.color_taken = static_cast<unsigned char>(t.piece_color);
    pm.promotion = promotion;
    return false;
  }

  bool pawn_moves() {
    int y1 = y + forward;
    if (y1 < 0 || y1 > 7) return false;
    const cdb::square_content* ahead = rows[y1];
    const cdb::square_content a = ahead[x];
    if (a.piece_type == cdb::none) {
      if (offer(x, y1, a, promotes(cdb::pawn, y1))) return true;
      if (y == start_rank) {
        const cdb::square_content t = rows[y1 + forward][x];
        if (t.piece_type == cdb::none &&
            offer(x, y1 + forward, t, promotes(cdb::pawn, y1 + forward)))
          return true;
      }
    }
    for (int file : pawn_capture_files) {
      int tx = x + file;
      if (tx < 0 || tx > 7) continue;
      const cdb::square_content t = ahead[tx];
      if (t.piece_color != own && t.piece_type != cdb::none &&
          offer(tx, y1, t, promotes(cdb::pawn, y1)))
        return true;
    }
    return false;
  }

  // The moves of a piece of kind K: a pawn's its own way; any other's each
  // step once, or for a slider its straight lines one after another, then
  // its diagonals together. The loops over the steps run over constants.
  template <cdb::chess_piece K>
  bool kind_moves() {
    constexpr const piece_kind& kind = piece_kinds[K];
    if constexpr (K == cdb::pawn) {
      return pawn_moves();
    } else if constexpr (!kind.slides) {
#pragma GCC unroll 8
      for (int i = 0; i < kind.step_count; i++) {
        int tx = x + kind.steps[i].dx, ty = y + kind.steps[i].dy;
        if (!on_board(tx, ty)) continue;
        const cdb::square_content t = rows[ty][tx];
        if (t.piece_color != own && offer(tx, ty, t, promotes(K, ty)))
          return true;
      }
      return false;
    } else {
      constexpr int straight = straight_steps(kind);
#pragma GCC unroll 4
      for (int i = 0; i < straight; i++)
        if (line<K>(kind.steps[i])) return true;
      return diagonals<K, kind.step_count - straight>(kind.steps + straight);
    }
  }

  // Every square along s up to the first piece, which is taken if it is
  // the opponent's.
  template <cdb::chess_piece K>
  bool line(step s) {
    int tx = x, ty = y;
    for (int n = reach(x, y, s); n > 0; n--) {
      tx += s.dx;
      ty += s.dy;
      const cdb::square_content t = rows[ty][tx];
      if (t.piece_color == own) break;
      if (offer(tx, ty, t, promotes(K, ty))) return true;
      if (t.piece_type != cdb::none) break;
    }
    return false;
  }

  // The lines along the N diagonal steps d, together: the squares at
  // distance 1 in the order of d, then those at distance 2, and so on.
  template <cdb::chess_piece K, int N>
  [[gnu::always_inline]] bool diagonals(const step* d) {
    if constexpr (N == 0) {
      return false;
    } else {
      int open[N];  // how far each line still goes
#pragma GCC unroll 4
      for (int k = 0; k < N; k++) open[k] = reach(x, y, d[k]);
      for (int i = 1; i <= 7; i++) {
        bool any = false;
#pragma GCC unroll 4
        for (int k = 0; k < N; k++) {
          if (open[k] < i) continue;
          any = true;
          int tx = x + i * d[k].dx, ty = y + i * d[k].dy;
          const cdb::square_content t = rows[ty][tx];
          if (t.piece_color == own) {
            open[k] = 0;
            continue;
          }
          if (offer(tx, ty, t, promotes(K, ty))) return true;
          if (t.piece_type != cdb::none) open[k] = 0;
        }
        if (!any) break;
      }
      return false;
    }
  }

  const cdb::square_content* const* rows;
  const cdb::color own;
  const int forward;
  const int start_rank;
  listed_move* const out;
  int count = 0;
  bool capturing = false;
  // The square of the piece whose moves are being listed.
  int x = 0;
  int y = 0;
};

}  // namespace

bool antichess_board::capture_available(int p) const {
  const square_content* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);
  return move_lister<true>(rows, p, nullptr).scan(pieces_remaining(p)) != 0;
}

int antichess_board::list_moves(int p, listed_move* out) const {
  if (p != current_player()) return 0;
  if (p != 0) CHECK(p==1, "Invalid player");
  const square_content* rows[8];
  for (int y = 0; y < 8; y++) rows[y] = row_data(y);
  return move_lister<false>(rows, p, out).scan(pieces_remaining(p));
}

move_generator* antichess_board::valid_moves(int p) const {
  if (p != current_player()) {
    return new antichess_move_gen(new array<chess_capture_move>());
  }
  listed_move found[max_listed_moves];
  int n = list_moves(p, found);
  // Only the list that is handed out gets storage, sized exactly.
  array<chess_capture_move>* moves = new array<chess_capture_move>(n);
  moves->enlarge_to(n);
  for (int i = 0; i < n; i++) (*moves)[i] = found[i].as_move();
  return new antichess_move_gen(moves);
}

bool antichess_move_gen::get(move*& m) {
  if (index >= count) return false;
  m = &(*moves)[index];
  index++;
  return true;
}
