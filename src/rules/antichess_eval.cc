// The machine player's scores and time budget.
#include "antichess_board.h"
#include "piece.h"

// The score of a move after which p has no move left: a win for p.
static const long win_value = 2147483647L;

long antichess_board::eval_move_delta(int p, move& m, int mover) const {
  chess_capture_move* cm = tag_cast<chess_capture_move>(m);
  if (cm == nullptr) return 0;
  if (is_legal_move(*cm, mover) != 1) return 0;
  if (!has_move_after(*cm, p)) return win_value;
  long value = kind_of(cm->get_piece_taken()).capture_value;
  return mover == p ? -value : value;
}

long antichess_board::evaluate(int p) const {
  // The cache answers only for the same player and the same position; the
  // board's changed flag is left to the board's other readers.
  if (cached_player == p && cached_version == position_version())
    return cached_evaluation;
  color own = color_of(p);
  long sum = 0;
  for (int y = 0; y < 8; y++) {
    const square_content* row = row_data(y);
    for (int x = 0; x < 8; x++) {
      if (row[x].piece_color == own) sum += kind_of(row[x].piece_type).weight;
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
