// Helpers shared by the rules tests: boards from position text, snapshots of
// a position, move lists as text, and perft.
#ifndef ANTICHESS_TESTS_RULES_SUPPORT_H
#define ANTICHESS_TESTS_RULES_SUPPORT_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "antichess_board.h"

// An antichess board whose side to move can be set directly, so that a test
// can start a position with black to move.
class test_board : public antichess_board {
 public:
  explicit test_board(std::istream& in) : antichess_board(in) {}
  void set_to_move(int p) { player_to_move = p; }
};

// A board from 8 position rows, rank 8 first, with the given side to move.
inline test_board* board_of(std::initializer_list<const char*> rows,
                            int to_move = 0) {
  std::string text;
  for (const char* r : rows) text += std::string(r) + "\n";
  std::istringstream in(text);
  test_board* b = new test_board(in);
  b->set_to_move(to_move);
  return b;
}

inline test_board* start_board(int to_move = 0) {
  return board_of({"rnbqkbnr", "pppppppp", "--------", "--------", "--------",
                   "--------", "PPPPPPPP", "RNBQKBNR"},
                  to_move);
}

inline test_board* race_board() {
  return board_of({"--------", "PPPP----", "--------", "-------k", "K-------",
                   "--------", "----pppp", "--------"});
}

// The 64 square codes, rank 8 first.
inline std::string position_of(const chess_display_board& b) {
  std::string s;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s;
}

// Everything apply and unapply must restore.
struct snapshot {
  std::string squares;
  int white, black, to_move;
  explicit snapshot(const chess_display_board& b)
      : squares(position_of(b)),
        white(b.pieces_remaining(0)),
        black(b.pieces_remaining(1)),
        to_move(b.current_player()) {}
  bool operator==(const snapshot& o) const {
    return squares == o.squares && white == o.white && black == o.black &&
           to_move == o.to_move;
  }
};

// The square named `name`, such as "e4".
inline square_at sq(std::string_view name) {
  square_at s{};
  EXPECT_TRUE(square_at::from_text(name, s)) << name;
  return s;
}

// A move as e.g. "b1c3", with "x" before the destination of a capture and
// "=Q" after a promotion.
inline std::string move_name(move* m) {
  chess_capture_move* cm = tag_cast<chess_capture_move>(*m);
  chess_display_board::path p = cm->get_path();
  std::string s = p.from.name();
  if (cm->get_piece_taken() != chess_display_board::none) s += "x";
  s += p.to.name();
  if (cm->was_promotion()) s += "=Q";
  return s;
}

// The moves of p, blank-separated, in generation order.
inline std::string moves_of(const antichess_board& b, int p) {
  move_generator* g = b.valid_moves(p);
  std::string s;
  move* m;
  while (g->get(m)) s += (s.empty() ? "" : " ") + move_name(m);
  return s;
}

#endif
