#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"
#include "game.h"
#include "human_player.h"
#include "machine_player.h"
#include "test_players.h"
#include "test_lobby.h"

namespace {

int last_token(game* g) {
  move* m = 0;
  EXPECT_TRUE(g->get_move(g->number_moves() - 1, m));
  return m ? static_cast<token_move*>(m)->index : -1;
}

// A machine as white against a recording player, can_go off.
struct MachineFixture : public ::testing::Test {
  std::string log;
  token_board* b = 0;
  machine_player* mp = 0;
  game* g = 0;
  void make(std::initializer_list<long> tokens, long budget,
            long time = 600000) {
    b = new token_board(tokens);
    b->fixed_budget = budget;
    mp = new machine_player(time, false);
    g = new game(b, mp, new recording_player(&log, 'b'), "http://h/5/", "",
                 true);
  }
};

TEST_F(MachineFixture, NoBudgetPlaysTheBestSingleMoveFirstAmongEquals) {
  make({1, 3, -4, 3, 2}, 0);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(last_token(g), 1);
  EXPECT_EQ(err, "Time to think 0\n\n");
  EXPECT_FALSE(mp->clock_running());
}

TEST_F(MachineFixture, WinningMoveIsChosenAtDepthZero) {
  make({6, 5, win_value, 9}, 20);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(last_token(g), 2);
  EXPECT_EQ(err.compare(0, 17, "Time to think 20\n"), 0) << err;
  EXPECT_NE(err.find("Starting depth 0\n"), std::string::npos);
  EXPECT_NE(err.find("Starting depth 1\n"), std::string::npos);
}

// With one legal move the search still deepens until the budget is spent,
// and the clock is charged for it.
TEST_F(MachineFixture, SingleMoveIsMadeOnceTheBudgetIsUsed) {
  make({7}, 12);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(g->winner(), 0);
  EXPECT_NE(err.find("Starting depth 1\n"), std::string::npos) << err;
  EXPECT_LE(mp->get_time(), 600000 - 12);
}

TEST_F(MachineFixture, SearchLeavesTheGamesBoardUntouched) {
  make({1, 2, 3, 4, 5, 6}, 15);
  mp->try_move();
  EXPECT_EQ(g->number_moves(), 1);
  EXPECT_GT(b->stats->clone_applies, 0);
  EXPECT_EQ(b->stats->source_applies, 1);  // only the move made
  EXPECT_EQ(b->stats->source_unapplies, 0);
}

TEST_F(MachineFixture, NotItsTurnOrNotAllowedMeansNoMove) {
  make({1, 2, 3}, 0);
  EXPECT_EQ(g->number_moves(), 0);  // can_go off: nothing at creation
  mp->try_move();
  ASSERT_EQ(g->number_moves(), 1);
  mp->try_move();  // black's turn now
  EXPECT_EQ(g->number_moves(), 1);
  EXPECT_FALSE(mp->clock_running());
}

TEST_F(MachineFixture, DecidedGameTakesNoSearch) {
  make({1, 2, 3}, 0);
  g->forfeit(1);
  mp->try_move();
  EXPECT_EQ(g->number_moves(), 0);
  EXPECT_FALSE(mp->clock_running());
}

// A huge budget on a small node cap ends the search promptly with a legal
// move, exactly as a spent budget would.
TEST_F(MachineFixture, NodeCapEndsTheSearch) {
  make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 100000000);
  long saved = machine_player::node_limit;
  machine_player::node_limit = 500;
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  machine_player::node_limit = saved;
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_LT(last_token(g), 12);
  // Each node is evaluated once when it is made; the fallback is not used
  // as depths were completed.
  EXPECT_LE(b->stats->evals, 500);
  EXPECT_NE(err.find("Starting depth 2\n"), std::string::npos) << err;
  EXPECT_GT(mp->get_time(), 600000 - 60000);
}

// A cap reached before depth 0 is complete leaves no finished depth: the
// fallback's best single move is played.
TEST_F(MachineFixture, NodeCapBeforeDepthZeroEndsFallsBack) {
  make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 100000000);
  long saved = machine_player::node_limit;
  machine_player::node_limit = 3;
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  machine_player::node_limit = saved;
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(last_token(g), 11);
  EXPECT_EQ(err.find("Starting depth 1"), std::string::npos) << err;
  EXPECT_EQ(machine_player::last_nodes, 3);
}

TEST(MachineNotification, CanGoAnswersInsideTheOpponentsMove) {
  test_lobby* root = new test_lobby;
  human_player* h = new human_player("Ann", 60000, root, false);
  machine_player* mp = new machine_player(60000, true);
  token_board* b = new token_board({1, 2, 3, 4});
  b->fixed_budget = 5;
  game* g = new game(b, h, mp, "http://h/6/", "", true);
  EXPECT_EQ(g->number_moves(), 0);
  ::testing::internal::CaptureStderr();
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g->number_moves(), 2);
  EXPECT_TRUE(h->clock_running());
  EXPECT_FALSE(mp->clock_running());
}

TEST(MachineNotification, CanGoMovesAtCreationWhenItIsWhite) {
  token_board* b = new token_board({1, 2, 3});
  b->fixed_budget = 0;
  std::string log;
  machine_player* mp = new machine_player(60000, true);
  ::testing::internal::CaptureStderr();
  game* g =
      new game(b, mp, new recording_player(&log, 'b'), "http://h/6/", "", true);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g->number_moves(), 1);
  EXPECT_EQ(mp->get_number(), 0);
}

// Two machines play a whole game with tiny budgets while the collector
// runs between moves and in the middle of searches: the tree keeps the
// generators' moves alive only through its own pointers.
TEST(MachineGame, ComputerAgainstComputerToTheEnd) {
  token_board* b = new token_board(
      {3, -1, 4, 1, -5, 9, 2, -6, 5, 3, -5, 8, 9, 7, 9, -3, 2, 3, 8, 4});
  b->fixed_budget = 2;
  b->stats->collect_every = 97;
  machine_player* w = new machine_player(60000, false);
  machine_player* k = new machine_player(60000, false);
  game* g = new game(b, w, k, "http://h/77/", "", true);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 40 && g->winner() == -1; i++) {
    GC_gcollect();
    int before = g->number_moves();
    w->try_move();
    k->try_move();
    ASSERT_GT(g->number_moves(), before);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(g->winner(), -1);
  EXPECT_EQ(g->number_moves(), 20);
  // Every token was taken exactly once.
  bool seen[20] = {};
  for (int i = 0; i < g->number_moves(); i++) {
    move* m = 0;
    ASSERT_TRUE(g->get_move(i, m));
    int t = static_cast<token_move*>(m)->index;
    EXPECT_FALSE(seen[t]);
    seen[t] = true;
  }
}

}  // namespace
