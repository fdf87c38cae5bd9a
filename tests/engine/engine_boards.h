// Boards for the engine's tests, written as 8 rows, rank 8 first.
#ifndef ENGINE_TESTS_ENGINE_BOARDS_H
#define ENGINE_TESTS_ENGINE_BOARDS_H

#include <sstream>
#include <string>
#include <vector>

#include "antichess_board.h"

namespace engine_test {

// A board from 8 rows, rank 8 first, with p to move.
inline antichess_board* board_of(const std::vector<std::string>& rows,
                                 int p = 0) {
  std::string text;
  for (auto& r : rows) text += r + "\n";
  std::istringstream in(text);
  antichess_board* b = new antichess_board(in);
  b->set_player_to_move(p);
  return b;
}

// A middlegame with captures about (white's one move is Nf3xe5).
inline const std::vector<std::string> middle_rows = {
    "r-bqk--r", "pp---ppp", "--n--n--", "--p-p---",
    "----P---", "--NP-N--", "PP---PPP", "R-BQK--R"};

}  // namespace engine_test

#endif
