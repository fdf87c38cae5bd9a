// The board file: reading the position part, and writing the whole file
// (side to move, both clocks, position).
#include <iostream>

#include "chess_display_board.h"
#include "debug.h"
#include "piece.h"

chess_display_board::chess_display_board(std::istream& in)
    : changed(true),
      white_pieces(0),
      black_pieces(0),
      starting_pieces_(0),
      player_to_move(0),
      squares(8),
      initialized(true),
      selection_active(false),
      sel_x(0),
      sel_y(0),
      version(0) {
  for (int y = 0; y < 8; y++) squares.append(array<square>(8));

  // The next 64 non-blank characters, rank 8 first, file a first.
  int stored = 0;
  for (int k = 63; k >= 0; k--) {
    if (!in.good()) break;
    char c;
    if (!(in >> c)) break;
    square s = ctosquare(c);
    if (s.piece_color == white) white_pieces++;
    if (s.piece_color == black) black_pieces++;
    if (s.piece_type == invalid) {
      initialized = false;
      break;
    }
    // Rank k / 8; the rank's squares come file a first.
    s.square_color = square_shade(7 - k % 8, k / 8);
    s.square_type = plain;
    squares[k / 8].append(s);
    stored++;
  }
  if (stored < 64) initialized = false;

  if (!initialized) {
    if (debug_output()) std::cerr << "Invalid board format\n";
    white_pieces = 0;
    black_pieces = 0;
    for (int y = 0; y < 8; y++) {
      array<square>& row = squares[y];
      row.clear();
      for (int x = 0; x < 8; x++) {
        square s;
        // Shaded the other way round, a1 light: such a board is refused
        // and never shown.
        s.square_color = square_shade(x, y) == black ? white : black;
        row.append(s);
      }
    }
  }
  player_to_move = 0;
  starting_pieces_ = white_pieces + black_pieces;
}

void chess_display_board::save(std::ostream& out) const {
  out << (player_to_move == 0 ? "W\n" : "B\n");
  // The clocks belong to the game's players; a board without a game (a
  // board under test, or one not yet handed to its game) has none.
  long times[2] = {0, 0};
  if (clocks != nullptr) {
    for (int i = 0; i < 2; i++) times[i] = clocks->time_left(i);
  }
  out << times[0] << " " << times[1] << std::endl;
  for (int y = 7; y >= 0; y--) {
    char line[9];
    for (int x = 0; x < 8; x++) line[x] = squaretoc(squares[y][x]);
    line[8] = '\n';
    out.write(line, 9);
  }
}
