#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"
#include "fake_clock.h"
#include "game.h"
#include "human_player.h"
#include "scanned_members.h"
#include "test_lobby.h"
#include "test_players.h"

namespace {

using testing_support::fake_clock;

struct ClockFixture : public ::testing::Test {
  scanned_members<ClockFixture> scanned{this};
  fake_clock game_time;
  std::string log;
  recording_player* p = new recording_player(&log, 'w', 10000);
};

TEST_F(ClockFixture, StoppedClockIsNotCharged) {
  EXPECT_EQ(p->get_time(), 10000);
  game_time.pass_ms(3);
  EXPECT_EQ(p->get_time(), 10000);
  EXPECT_FALSE(p->clock_running());
}

TEST_F(ClockFixture, RunningClockIsChargedAndKeepsRunning) {
  p->start_clock();
  game_time.pass_ms(5);
  EXPECT_EQ(p->get_time(), 10000 - 5);
  EXPECT_TRUE(p->clock_running());
  game_time.pass_ms(5);
  EXPECT_EQ(p->get_time(), 10000 - 10);
  p->stop_clock();
  EXPECT_FALSE(p->clock_running());
  game_time.pass_ms(3);
  EXPECT_EQ(p->get_time(), 10000 - 10);
}

// Bringing the clock up to date far more often than once a millisecond
// must still charge all the time that passed.
TEST_F(ClockFixture, FrequentUpdatesLoseNoTime) {
  p->start_clock();
  for (int i = 0; i < 30000; i++) {
    game_time.pass_us(1);
    p->get_time();
  }
  p->stop_clock();
  EXPECT_EQ(p->micros_left(), 10000 * 1000LL - 30000);
  EXPECT_EQ(p->get_time(), 10000 - 30);
}

// Many turns shorter than a millisecond each are charged their real total:
// nothing is dropped at the end of a turn; a started millisecond shows
// whole.
TEST_F(ClockFixture, ShortTurnsAddUp) {
  for (int turn = 0; turn < 1000; turn++) {
    p->start_clock();
    game_time.pass_us(150);
    p->get_time();
    game_time.pass_us(50);
    p->stop_clock();
  }
  EXPECT_EQ(p->get_time(), 10000 - 200);
  p->start_clock();
  game_time.pass_us(1);
  EXPECT_EQ(p->get_time(), 10000 - 200);
  game_time.pass_us(999);
  EXPECT_EQ(p->get_time(), 10000 - 201);
}

// A clock put back from a journal counts on from the moment it was put
// back, not from when it started.
TEST_F(ClockFixture, ARestoredRunningClockCountsOnFromNow) {
  p->start_clock();
  game_time.pass_ms(400);
  p->restore_time_us(4500000);
  EXPECT_EQ(p->get_time(), 4500);
  game_time.pass_ms(20);
  EXPECT_EQ(p->get_time(), 4480);
}

// A clock put back from a journal stays in the 32-bit range of
// milliseconds whatever the journal says (a forged one may say anything).
TEST_F(ClockFixture, ARestoredClockStaysInRange) {
  const struct {
    long long us;
    long shown_ms;
  } cases[] = {
      {4500000, 4500},
      {1, 1},
      {max_time_ms * 1000LL, max_time_ms},
      {max_time_ms * 1000LL + 1, max_time_ms},
      {9000000000000000000LL, max_time_ms},
      {min_time_ms * 1000LL - 1, min_time_ms},
      {-9000000000000000000LL, min_time_ms},
  };
  for (const auto& c : cases) {
    p->restore_time_us(c.us);
    EXPECT_EQ(p->get_time(), c.shown_ms) << c.us;
  }
}

TEST(SecondsToMs, FitsOnlyThirtyTwoBits) {
  struct {
    long seconds;
    bool fits;
    long ms;
  } cases[] = {
      {5, true, 5000},
      {0, true, 0},
      {-1, true, -1000},
      {2147483, true, 2147483000},
      {-2147483, true, -2147483000},
      {2147484, false, 0},
      {3000000, false, 0},
      {-2147484, false, 0},
      {4294967296L, false, 0},
  };
  for (auto& c : cases) {
    long ms = 77;
    EXPECT_EQ(seconds_to_ms(c.seconds, ms), c.fits) << c.seconds;
    EXPECT_EQ(ms, c.fits ? c.ms : 77) << c.seconds;
  }
  EXPECT_TRUE(ms_in_range(2147483647L));
  EXPECT_FALSE(ms_in_range(2147483648L));
}

TEST(PlayerModel, NamePositionAndTime) {
  std::string log;
  recording_player p(&log, 'w', 500);
  string pos("untouched");
  EXPECT_FALSE(p.get_position(pos));
  EXPECT_EQ(pos, string("untouched"));
  p.set_position("left");
  EXPECT_TRUE(p.get_position(pos));
  EXPECT_EQ(pos, string("left"));
  p.set_name("Ann");
  EXPECT_EQ(p.get_name(), string("Ann"));
  p.set_time(0);
  EXPECT_EQ(p.get_time(), 0);
  p.start_clock();
  p.set_time(900);  // does not touch the running state
  EXPECT_TRUE(p.clock_running());
}

TEST(PlayerDeathTest, InternalErrorsStopTheProcess) {
  std::string log;
  EXPECT_DEATH(recording_player(&log, 'w', 0),
               "Invalid total_time passed to player constructor");
  EXPECT_DEATH(recording_player(&log, 'w', 2147483648L), "32 bits");
  recording_player p(&log, 'w', 500);
  EXPECT_DEATH(p.set_time(-1), "player::set_time passed negative time");
  EXPECT_DEATH(p.set_time(2147483648L), "32 bits");
  EXPECT_DEATH(p.set_name(""), "name never specified");
  p.start_clock();
  EXPECT_DEATH(p.start_clock(),
               "Clock was already running upon call to start_clock");
}

struct TimeoutFixture : public ::testing::Test {
  scanned_members<TimeoutFixture> scanned{this};
  std::string log;
  token_board* b = new token_board({1, 2, 3, 4});
  recording_player* p0 = new recording_player(&log, 'w', 1000);
  recording_player* p1 = new recording_player(&log, 'b', 1000);
  game* g = new game(b, p0, p1, "http://h/7/", "/img/", true);
};

TEST_F(TimeoutFixture, OutOfTimeForfeitsOnlyWhenNotified) {
  p1->set_time(0);
  EXPECT_EQ(g->winner(), -1);
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), move_made);  // black is notified, loses on time
  EXPECT_EQ(g->winner(), 0);
}

TEST_F(TimeoutFixture, PlayerOutOfTimeLosesWhenItMoves) {
  p0->set_time(0);
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), move_made);
  EXPECT_EQ(g->number_moves(), 1);
  EXPECT_EQ(g->winner(), 1);
}

TEST_F(TimeoutFixture, AGameOverIsNeverLostOnTimeAgain) {
  g->forfeit(1, game::ending::resignation);
  p0->set_time(0);
  g->state_changed();  // would stop the process if the winner forfeited
  EXPECT_EQ(g->winner(), 0);
  // The loser out of time does not lose a second time: nothing changes
  // but the one change state_changed counts.
  p1->set_time(0);
  long before = g->version();
  g->state_changed();
  EXPECT_EQ(g->winner(), 0);
  EXPECT_EQ(g->end_reason(), game::ending::resignation);
  EXPECT_EQ(g->version(), before + 1);
}

TEST_F(TimeoutFixture, AnAbortedGameIsNotLostOnTime) {
  g->mark_live(0);
  ASSERT_EQ(g->abort(0), game::refusal::none);
  p0->set_time(0);
  g->state_changed();
  EXPECT_EQ(g->winner(), -1);
  EXPECT_EQ(g->end_reason(), game::ending::aborted);
  EXPECT_FALSE(g->settle_time(0));
}

TEST(HumanClock, RunsExactlyWhileItIsThatPlayersTurn) {
  fake_clock game_time;
  test_lobby* root = new test_lobby;
  token_board* b = new token_board({1, 2, 3});
  human_player* w = new human_player("W", 5000, root, false);
  human_player* k = new human_player("K", 5000, root, false);
  game* g = new game(b, w, k, "http://h/8/", "/img/", true);
  EXPECT_TRUE(w->clock_running());
  EXPECT_FALSE(k->clock_running());
  game_time.pass_ms(3);
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), move_made);
  EXPECT_FALSE(w->clock_running());
  EXPECT_EQ(w->get_time(), 5000 - 3);
  EXPECT_TRUE(k->clock_running());
  // Detaching charges the time used and leaves the clock stopped.
  game_time.pass_ms(7);
  k->detach();
  EXPECT_FALSE(k->clock_running());
  EXPECT_EQ(k->get_time(), 5000 - 7);
  game_time.pass_ms(5);
  EXPECT_EQ(k->get_time(), 5000 - 7);
  // A detached player's clock never starts.
  EXPECT_FALSE(k->is_attached());
  k->state_changed();
  EXPECT_FALSE(k->clock_running());
}

// The side to move loses on time once its clock shows no time left, not a
// microsecond before, and its clock stops there.
TEST(HumanClock, LosesOnTimeTheMomentTheTimeIsUp) {
  fake_clock game_time;
  test_lobby* root = new test_lobby;
  token_board* b = new token_board({1, 2, 3});
  human_player* w = new human_player("W", 5000, root, false);
  human_player* k = new human_player("K", 5000, root, false);
  game* g = new game(b, w, k, "http://h/10/", "/img/", true);
  game_time.pass_us(5000 * 1000LL - 1);
  g->settle_clocks();
  EXPECT_EQ(g->winner(), -1);
  EXPECT_EQ(w->get_time(), 1);
  game_time.pass_us(1);
  g->settle_clocks();
  EXPECT_EQ(g->winner(), 1);
  EXPECT_EQ(g->end_reason(), game::ending::time);
  EXPECT_FALSE(w->clock_running());
  game_time.pass_ms(50);
  EXPECT_EQ(w->get_time(), 0);
  EXPECT_EQ(k->get_time(), 5000);
}

TEST(HumanClock, OutOfTimeAtCreationForfeits) {
  test_lobby* root = new test_lobby;
  token_board* b = new token_board({1, 2, 3});
  human_player* w = new human_player("W", 5000, root, false);
  human_player* k = new human_player("K", 5000, root, false);
  w->set_time(0);
  game* g = new game(b, w, k, "http://h/9/", "/img/", true);
  EXPECT_EQ(g->winner(), 1);
}

}  // namespace
