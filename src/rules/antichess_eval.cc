// The machine player's scores and time budget.
#include "antichess_board.h"

namespace {

// What capturing a piece of each kind is worth to the player who loses it.
long capture_value(chess_display_board::chess_piece p) {
  switch (p) {
    case chess_display_board::pawn:
      return 1;
    case chess_display_board::knight:
      return 3;
    case chess_display_board::rook:
      return 5;
    case chess_display_board::bishop:
      return 5;
    case chess_display_board::queen:
      return 7;
    case chess_display_board::king:
      return 2;
    default:
      return 0;
  }
}

// The weight of one's own piece in a position (nearer 0 is better).
long piece_weight(chess_display_board::chess_piece p) {
  switch (p) {
    case chess_display_board::pawn:
      return -7;
    case chess_display_board::rook:
      return -2;
    case chess_display_board::knight:
      return -4;
    case chess_display_board::bishop:
      return -2;
    case chess_display_board::queen:
      return -2;
    case chess_display_board::king:
      return -6;
    default:
      return 0;
  }
}

const long win_value = 2147483647L;

}  // namespace

long antichess_board::eval_move_delta(int p, move& m, int mover) const {
  chess_capture_move* cm =
      static_cast<chess_capture_move*>(m.force(chess_capture_move::typeinfo));
  if (cm == 0) return 0;
  if (is_legal_move(*cm, mover) != 1) return 0;
  // Make the move, look, and take it back: the board is the same afterwards.
  antichess_board* self = const_cast<antichess_board*>(this);
  self->apply_internal(cm, mover);
  bool p_can_move = are_valid_move_available(p, false);
  self->unapply(*cm, mover);
  if (!p_can_move) return win_value;
  long value = capture_value(cm->get_piece_taken());
  return mover == p ? -value : value;
}

long antichess_board::evaluate(int p) const {
  // The cache answers only for the same player and the same position; the
  // board's changed flag is left to the board's other readers.
  if (cached_player == p && cached_version == position_version())
    return cached_evaluation;
  color own = (p == 0) ? white : black;
  long sum = 0;
  for (int y = 0; y < 8; y++) {
    const square* row = row_data(y);
    for (int x = 0; x < 8; x++) {
      if (row[x].piece_color == own) sum += piece_weight(row[x].piece_type);
    }
  }
  cached_evaluation = static_cast<int>(sum);
  cached_player = p;
  cached_version = position_version();
  return sum;
}

long antichess_board::suggest_time(long remaining) const {
  long s = starting_pieces();
  long c = pieces_remaining(0) + pieces_remaining(1);
  long divisor;
  if (s - c <= 0) {
    divisor = 30;
  } else {
    divisor = c >= 10 ? c : 10;
  }
  return remaining / divisor;
}
