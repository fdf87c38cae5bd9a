// The search's own board against the rules: perft counts from the start
// and from random positions, and every other answer it gives (moves,
// counts, winner, material, keys, making and taking back) on random
// positions and on positions reached in play.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "search_board.h"

namespace {

// The rules' perft, the last ply counted from the list's length.
long rules_perft(antichess_board* b, int depth) {
  listed_move moves[max_listed_moves];
  int p = b->current_player();
  int n = b->list_moves(p, moves);
  if (depth <= 1) return depth == 1 ? n : 1;
  long leaves = 0;
  for (int i = 0; i < n; i++) {
    chess_capture_move m = moves[i].as_move();
    b->apply_internal(&m, p);
    leaves += rules_perft(b, depth - 1);
    b->unapply(m, p);
  }
  return leaves;
}

antichess_board* board_from(const std::string& rows, int to_move) {
  std::istringstream in(rows);
  antichess_board* b = new antichess_board(in);
  b->set_player_to_move(to_move);
  return b;
}

const char* start_rows =
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

// A position of 2 to 32 pieces of any kinds on any squares (pawns on the
// end ranks too, as board files allow), either side to move.
antichess_board* random_position(std::mt19937& rng) {
  const char kinds[] = "PNBRQKpnbrqk";
  std::string squares(64, '-');
  int pieces = 2 + static_cast<int>(rng() % 31);
  for (int i = 0; i < pieces; i++)
    squares[rng() % 64] = kinds[rng() % 12];
  std::string rows;
  for (int y = 0; y < 8; y++) rows += squares.substr(y * 8, 8) + "\n";
  return board_from(rows, static_cast<int>(rng() % 2));
}

// Checks b and the positions of a random game from it, up to plies long.
void check_game_from(antichess_board* b, std::mt19937& rng, int plies) {
  for (int ply = 0; ply <= plies; ply++) {
    std::string d = differences_from_rules(b);
    ASSERT_EQ(d, "") << "at ply " << ply;
    if (b->winner() != -1) return;
    listed_move moves[max_listed_moves];
    int p = b->current_player();
    int n = b->list_moves(p, moves);
    if (n == 0) return;
    chess_capture_move m = moves[rng() % n].as_move();
    b->apply_internal(&m, p);
  }
}

TEST(SearchBoard, PerftFromTheStartAsTheRulesCount) {
  const long expected[] = {1, 20, 400, 8067, 153299, 2736526};
  antichess_board* b = board_from(start_rows, 0);
  search_board s(*b);
  for (int depth = 1; depth <= 5; depth++)
    EXPECT_EQ(s.perft(depth), expected[depth]) << "depth " << depth;
  EXPECT_EQ(rules_perft(b, 4), expected[4]);
}

TEST(SearchBoard, PerftFromRandomPositionsAsTheRulesCount) {
  std::mt19937 rng(11);
  for (int i = 0; i < 100; i++) {
    antichess_board* b = random_position(rng);
    search_board s(*b);
    ASSERT_EQ(s.perft(4), rules_perft(b, 4)) << b->position_line();
  }
}

// Random positions, and the positions of random games from the start and
// from random positions: everything the search's board answers agrees
// with the rules.
TEST(SearchBoard, AgreesWithTheRulesOnRandomAndPlayedPositions) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    antichess_board* b = random_position(rng);
    ASSERT_EQ(differences_from_rules(b), "") << b->position_line();
  }
  for (int game = 0; game < 40; game++) {
    SCOPED_TRACE("game " + std::to_string(game));
    check_game_from(board_from(start_rows, 0), rng, 200);
    if (HasFailure()) return;
    antichess_board* b = random_position(rng);
    SCOPED_TRACE(b->position_line());
    check_game_from(b, rng, 100);
    if (HasFailure()) return;
  }
}

}  // namespace
