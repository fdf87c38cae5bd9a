#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "debug_setting.h"
#include "fake_board.h"
#include "game.h"
#include "human_player.h"
#include "machine_player.h"
#include "scanned_members.h"
#include "test_lobby.h"
#include "test_players.h"

namespace {

long now_ms() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000L + tv.tv_usec / 1000;
}

int last_token(game* g) {
  move* m = nullptr;
  EXPECT_TRUE(g->get_move(g->number_moves() - 1, m));
  return m ? static_cast<token_move*>(m)->index : -1;
}

// Sets the search's node cap for one scope.
struct node_cap {
  explicit node_cap(long n) : saved(machine_player::node_limit) {
    machine_player::node_limit = n;
  }
  ~node_cap() { machine_player::node_limit = saved; }
  long saved;
};

// A budget no test waits for (the move cap holds it to 30 s): such a search
// ends by its node cap or its depth limit.
const long endless = 100000000;

// A machine as white against a recording player, can_go off. The search's
// trace is on: the tests read how deep it went there.
struct MachineFixture : public ::testing::Test {
  debug_setting trace{true};
  scanned_members<MachineFixture> scanned{this};
  std::string log;
  token_board* b = nullptr;
  machine_player* mp = nullptr;
  game* g = nullptr;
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

// The win is found while expanding depth 0 and kept while the search goes
// on deepening, one line a depth, up to its depth limit.
TEST_F(MachineFixture, WinningMoveIsChosenAtDepthZero) {
  make({6, 5, win_value, 9}, endless);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(last_token(g), 2);
  // The board's budget is held to the cap of a move.
  EXPECT_EQ(err.rfind("Time to think 30000\n", 0), 0u) << err;
  EXPECT_NE(err.find("Starting depth 0\n\n"), std::string::npos);
  EXPECT_NE(err.find("Starting depth 4000\n"), std::string::npos);
  EXPECT_EQ(err.find("Starting depth 4001\n"), std::string::npos);
  EXPECT_GT(mp->get_time(), 600000 - 60000);  // hang limit
}

// The same search without the debug setting writes nothing at all, however
// many depths it goes through.
TEST_F(MachineFixture, SearchIsSilentWithoutTheDebugSetting) {
  debug_setting quiet(false);
  make({6, 5, win_value, 9}, endless);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(last_token(g), 2);
}

// With one legal move the search still deepens until the budget is spent
// (or the depth limit is reached first), and the clock is charged for the
// time it thought, never for more than passed.
TEST_F(MachineFixture, SingleMoveIsMadeOnceTheBudgetIsUsed) {
  make({7}, 200);
  long begin = now_ms();
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  long passed = now_ms() - begin;
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_EQ(g->winner(), 0);
  EXPECT_NE(err.find("Starting depth 1\n"), std::string::npos) << err;
  long charged = 600000 - mp->get_time();
  if (err.find("Starting depth 4000\n") == std::string::npos) {
    EXPECT_GE(charged, 200) << err;
  }
  EXPECT_LE(charged, passed + 1);
}

// The node cap ends this search, so that depth 1 is searched on the copy
// whatever the machine's speed.
TEST_F(MachineFixture, SearchLeavesTheGamesBoardUntouched) {
  make({1, 2, 3, 4, 5, 6}, endless);
  node_cap cap(50);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g->number_moves(), 1);
  EXPECT_EQ(machine_player::last_nodes, 50);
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

TEST_F(MachineFixture, CanGoSwitchedOnMovesAtTheNextNotification) {
  make({1, 2, 3}, 0);
  EXPECT_FALSE(mp->get_can_go());
  g->state_changed();
  EXPECT_EQ(g->number_moves(), 0);
  mp->set_can_go(true);
  EXPECT_TRUE(mp->get_can_go());
  ::testing::internal::CaptureStderr();
  g->state_changed();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g->number_moves(), 1);
  mp->set_can_go(false);
  EXPECT_FALSE(mp->get_can_go());
}

TEST_F(MachineFixture, DecidedGameTakesNoSearch) {
  make({1, 2, 3}, 0);
  g->forfeit(1, game::ending::resignation);
  mp->try_move();
  EXPECT_EQ(g->number_moves(), 0);
  EXPECT_FALSE(mp->clock_running());
}

// A huge budget on a small node cap ends the search promptly with a legal
// move, exactly as a spent budget would.
TEST_F(MachineFixture, NodeCapEndsTheSearch) {
  make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, endless);
  node_cap cap(500);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  EXPECT_LT(last_token(g), 12);
  // Each node is evaluated once when it is made; the fallback is not used
  // as depths were completed.
  EXPECT_LE(b->stats->evals, 500);
  EXPECT_NE(err.find("Starting depth 2\n"), std::string::npos) << err;
  EXPECT_GT(mp->get_time(), 600000 - 60000);  // hang limit
}

// A cap reached before depth 0 is complete leaves no finished depth: the
// fallback's best single move is played.
TEST_F(MachineFixture, NodeCapBeforeDepthZeroEndsFallsBack) {
  make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, endless);
  node_cap cap(3);
  ::testing::internal::CaptureStderr();
  mp->try_move();
  std::string err = ::testing::internal::GetCapturedStderr();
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
  ASSERT_EQ(g->apply(m, 0), move_made);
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
    move* m = nullptr;
    ASSERT_TRUE(g->get_move(i, m));
    int t = static_cast<token_move*>(m)->index;
    EXPECT_FALSE(seen[t]);
    seen[t] = true;
  }
}

// The time a move may take from the start position: a share of the clock
// for ordinary games, never more than the level's cap, which is never more
// than the hard cap, however big the clock.
TEST(MoveTimeCap, HugeClocksAreCappedOrdinaryOnesAreNot) {
  EXPECT_EQ(machine_player::move_time_cap_ms, 30000);
  EXPECT_EQ(machine_player::level_time_cap_ms(8), 30000);
  // The designed search ends at its node limit well before the hard cap.
  EXPECT_EQ(machine_player::level_time_cap_ms(1), 30000);
  const long minute = 60000, hour = 60 * minute;
  for (int level = min_level; level <= max_level; level++) {
    long cap = machine_player::level_time_cap_ms(level);
    EXPECT_LE(cap, machine_player::move_time_cap_ms) << level;
    // A five-minute clock's share, ten seconds, is below every cap.
    EXPECT_GE(cap, 5 * minute / 30) << level;
    for (long clock : {minute, 5 * minute, 3 * hour, 35000 * minute,
                       max_time_ms}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", clock " +
                   std::to_string(clock));
      std::istringstream rows(
          "rnbqkbnr\npppppppp\n--------\n--------\n"
          "--------\n--------\nPPPPPPPP\nRNBQKBNR\n");
      antichess_board* b = new antichess_board(rows);
      machine_player* mp = new machine_player(clock, false);
      new game(b, mp, new machine_player(clock, false), "http://h/7/", "",
               true);
      ASSERT_TRUE(mp->set_level(level));
      long share = b->suggest_time(clock);
      long budget = mp->search_budget();
      if (clock <= 5 * minute)
        EXPECT_EQ(budget, share);
      else
        EXPECT_EQ(budget, std::min(share, cap));
      EXPECT_LE(budget, machine_player::move_time_cap_ms);
    }
  }
}

}  // namespace

// A lobby game's pace, level by level and clock by clock: the budget is
// the blitz share of the time left, never more than half the time left or
// the level's cap (two seconds at level 1); blitz stays quick (a second at
// most at 1+0 and 3+0, two at 5+0 and 3+2, from a full clock and later)
// and longer clocks buy longer thought; the least time to think grows with
// the level and the clock from level 2 to 7, keeps levels 2 and 3 within a
// second and a half at any clock, and is none at levels 1 and 8, whose
// searches take their time themselves.
TEST(LobbyPace, GrowsWithLevelAndClockWithinItsCaps) {
  const long second = 1000, minute = 60 * second;
  struct control {
    long clock, increment;
  };
  const control controls[] = {{minute, 0},       {3 * minute, 0},
                              {3 * minute, 2 * second},
                              {5 * minute, 0},   {15 * minute, 10 * second},
                              {180 * minute, 0}, {2 * second, 30 * second}};
  for (const control& c : controls) {
    long previous_least = -1;
    for (int level = min_level; level <= max_level; level++) {
      SCOPED_TRACE("level " + std::to_string(level) + ", clock " +
                   std::to_string(c.clock) + "+" +
                   std::to_string(c.increment));
      machine_player::pace p =
          machine_player::lobby_pace(level, c.clock, c.increment);
      EXPECT_LE(p.budget_ms, c.clock / 2);
      if (c.clock <= 3 * minute && c.increment == 0) {
        EXPECT_LE(p.budget_ms, second);
      }
      if (c.clock <= 5 * minute && c.increment <= 2 * second) {
        EXPECT_LE(p.budget_ms, 2 * second);
      }
      if (c.clock >= 15 * minute && level == max_level) {
        EXPECT_GE(p.budget_ms, 10 * second);
      }
      EXPECT_LE(p.budget_ms, machine_player::level_time_cap_ms(level));
      EXPECT_LE(p.least_ms, p.budget_ms);
      EXPECT_LE(p.least_ms, c.clock / 4);
      if (level <= 3) {
        EXPECT_LE(p.least_ms, 1500);
      }
      if (level == min_level) {
        EXPECT_LE(p.budget_ms, 2000);
      }
      if (level == min_level || level == max_level) {
        EXPECT_EQ(p.least_ms, 0);
      } else {
        EXPECT_GE(p.least_ms, previous_least);
      }
      previous_least = p.least_ms;
      if (c.clock >= minute) {
        machine_player::pace shorter =
            machine_player::lobby_pace(level, c.clock / 2, c.increment);
        EXPECT_LE(shorter.least_ms, p.least_ms);
        EXPECT_LE(shorter.budget_ms, p.budget_ms);
      }
    }
  }
  // The top level at 1+0, 5+0 and 3+2 from the start, and at 10+0.
  EXPECT_EQ(machine_player::lobby_pace(8, minute, 0).budget_ms, 750);
  EXPECT_EQ(machine_player::lobby_pace(8, 5 * minute, 0).budget_ms, 1952);
  EXPECT_EQ(machine_player::lobby_pace(8, 3 * minute, 2 * second).budget_ms,
            2000);
  EXPECT_EQ(machine_player::lobby_pace(8, 10 * minute, 0).budget_ms, 7812);

  // A lobby game's computer takes that budget; a classic game's keeps the
  // budget the board suggests.
  for (bool live : {false, true})
    for (int level : {1, 5}) {
      std::istringstream rows(
          "rnbqkbnr\npppppppp\n--------\n--------\n"
          "--------\n--------\nPPPPPPPP\nRNBQKBNR\n");
      antichess_board* b = new antichess_board(rows);
      machine_player* mp = new machine_player(5 * minute, false);
      game* g = new game(b, mp, new machine_player(5 * minute, false),
                         "http://h/8/", "", true);
      if (live) g->mark_live(2 * second);
      ASSERT_TRUE(mp->set_level(level));
      long expected =
          live ? machine_player::lobby_pace(level, 5 * minute, 2 * second)
                    .budget_ms
              : b->suggest_time(5 * minute);
      EXPECT_EQ(mp->search_budget(), expected) << live << " " << level;
    }
}
