// The players on the real antichess board.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "antichess_board.h"
#include "debug_setting.h"
#include "game.h"
#include "machine_player.h"

namespace {

antichess_board* board_from(const char* rows) {
  std::istringstream in(rows);
  return new antichess_board(in);
}

const char* start_rows =
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

std::string position_of(const chess_display_board& b) {
  std::string s;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s + std::to_string(b.current_player()) +
         std::to_string(b.pieces_remaining(0)) + "/" +
         std::to_string(b.pieces_remaining(1));
}

// The search works on a copy: taking back the one move made leaves the
// game's board exactly as it was before the decision.
TEST(RealBoard, SearchLeavesTheGamesBoardAsItWas) {
  antichess_board* b = board_from(start_rows);
  machine_player* w = new machine_player(3000, false);
  machine_player* k = new machine_player(3000, false);
  game* g = new game(b, w, k, "http://h/1/", "", true);
  std::string before = position_of(*b);
  ::testing::internal::CaptureStderr();
  w->try_move();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  move* m = nullptr;
  ASSERT_TRUE(g->get_move(0, m));
  EXPECT_NE(position_of(*b), before);
  ASSERT_EQ(b->unapply(*m, 0), 1);
  EXPECT_EQ(position_of(*b), before);
}

// The board keeps the player to move; the game answers from it.
TEST(RealBoard, GameSaysWhoseTurnItIs) {
  antichess_board* b = board_from(start_rows);
  machine_player* w = new machine_player(3000, false);
  machine_player* k = new machine_player(3000, false);
  game* g = new game(b, w, k, "http://h/4/", "", true);
  EXPECT_TRUE(g->is_to_move(0));
  EXPECT_FALSE(g->is_to_move(1));
  ::testing::internal::CaptureStderr();
  w->try_move();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_FALSE(g->is_to_move(0));
  EXPECT_TRUE(g->is_to_move(1));
}

// White must capture with its lone pawn: taking on d3 leaves it blocked by
// the pawn on d4 with nothing to take, so white has no move left and wins;
// taking on f3 does not. The win is found while expanding depth 0; the
// budget (a thirtieth of the clock) leaves depth 0 time to start however
// slow the machine, and the depth limit ends the search long before.
TEST(RealBoard, MachineTakesItsWinningMoveAtDepthZero) {
  antichess_board* b = board_from(
      "--------\n--------\n--------\n--------\n"
      "---p----\n---p-p--\n----P---\n--------\n");
  machine_player* w = new machine_player(300000, false);
  machine_player* k = new machine_player(300000, false);
  game* g = new game(b, w, k, "http://h/2/", "", true);
  debug_setting trace(true);  // the search's trace tells its depth
  ::testing::internal::CaptureStderr();
  w->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  move* m = nullptr;
  ASSERT_TRUE(g->get_move(0, m));
  std::ostringstream text;
  m->display(nullptr, text);
  EXPECT_EQ(text.str(), "e2->d3\n");
  EXPECT_EQ(g->winner(), 0);
  EXPECT_EQ(err.rfind("Time to think 10000\n", 0), 0u) << err;
  EXPECT_NE(err.find("Starting depth 0\n\n"), std::string::npos) << err;
}

// Two machines play a whole game on the real board with tiny clocks while
// the collector is forced to run between moves.
TEST(RealBoard, ComputerAgainstComputerToTheEnd) {
  antichess_board* b = board_from(start_rows);
  machine_player* w = new machine_player(400, false);
  machine_player* k = new machine_player(400, false);
  game* g = new game(b, w, k, "http://h/3/", "", true);
  ::testing::internal::CaptureStderr();
  for (int ply = 0; ply < 2000 && g->winner() == -1; ply++) {
    GC_gcollect();
    int before = g->number_moves();
    (b->current_player() == 0 ? w : k)->try_move();
    if (g->winner() == -1) {
      ASSERT_EQ(g->number_moves(), before + 1);
    }
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(g->winner(), -1);
  // Every recorded move can be walked and shown.
  for (int i = 0; i < g->number_moves(); i++) {
    move* m = nullptr;
    ASSERT_TRUE(g->get_move(i, m));
    std::ostringstream text;
    m->display(nullptr, text);
    EXPECT_EQ(text.str().size(), 7u);
  }
  RecordProperty("plies", g->number_moves());
}

}  // namespace

// At its move limit a game takes no more moves, but one rebuilt from a
// journal written before the limit is replayed whole; a computer to move
// at the limit does not search, and its running clock decides the game.
TEST(RealBoard, TheMoveLimitStopsPlayButNotReplay) {
  antichess_board* b = board_from(start_rows);
  machine_player* w = new machine_player(3000, false);
  machine_player* k = new machine_player(3000, false);
  game* g = new game(b, w, k, "http://h/5/", "", true);
  // Ng1-f3 Ng8-f6 Nf3-g1 Nf6-g8, over and over.
  const int shuffle[4][4] = {{6, 0, 5, 2}, {6, 7, 5, 5}, {5, 2, 6, 0},
                             {5, 5, 6, 7}};
  auto play = [&](int i) {
    const int* s = shuffle[i % 4];
    chess_capture_move m(square_at(s[0], s[1]), square_at(s[2], s[3]), b);
    return g->apply(m, i % 2);
  };
  int i = 0;
  for (; i < game::max_plies; i++) ASSERT_EQ(play(i), move_made) << i;
  EXPECT_EQ(play(i), move_refused);
  EXPECT_EQ(g->number_moves(), game::max_plies);

  w->set_can_go(true);
  w->try_move();
  EXPECT_EQ(g->number_moves(), game::max_plies);
  EXPECT_TRUE(w->clock_running());
  EXPECT_EQ(g->winner(), -1);

  g->set_replaying(true);
  EXPECT_EQ(play(i), move_made);
  EXPECT_EQ(g->number_moves(), game::max_plies + 1);
}
