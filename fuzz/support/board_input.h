// Shared by the fuzz targets on boards: reading a board file the way the
// server loads one when a game starts (side to move, both clocks, then the
// position), and the board's text for comparing positions.
#ifndef ANTICHESS_FUZZ_BOARD_INPUT_H
#define ANTICHESS_FUZZ_BOARD_INPUT_H

#include <iostream>
#include <istream>
#include <sstream>
#include <string>

#include "antichess_board.h"

// The board of a board file, or null when the server would refuse it.
inline antichess_board* read_board_file(std::istream& in) {
  char active;
  if (!(in >> active) || (active != 'W' && active != 'B')) return nullptr;
  int white_time = 0, black_time = 0;
  in >> white_time >> black_time;
  if (!in.good() && !in.eof()) return nullptr;
  // The reader reports a bad position on the error stream; here that
  // report would only slow the search down.
  std::ostringstream discarded;
  std::streambuf* error_stream = std::cerr.rdbuf(discarded.rdbuf());
  antichess_board* b = new antichess_board(in);
  std::cerr.rdbuf(error_stream);
  return b->initialized_correctly() ? b : nullptr;
}

// The board file the board writes.
inline std::string saved(const antichess_board& b) {
  std::ostringstream out;
  b.save(out);
  return out.str();
}

#endif
