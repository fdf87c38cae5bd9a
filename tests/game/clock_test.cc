#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "event_loop.h"
#include "fake_board.h"
#include "game.h"
#include "human_player.h"
#include "scanned_members.h"
#include "test_lobby.h"
#include "test_players.h"

namespace {

// The clocks count the monotonic clock's microseconds.
long now_us() { return static_cast<long>(monotonic_us()); }

long now_ms() { return now_us() / 1000; }

// Sleeps until at least ms milliseconds of wall time have passed.
void pass_ms(long ms) {
  long until = now_ms() + ms + 1;
  while (now_ms() < until) usleep(1000);
}

struct ClockFixture : public ::testing::Test {
  scanned_members<ClockFixture> scanned{this};
  std::string log;
  recording_player* p = new recording_player(&log, 'w', 10000);
};

TEST_F(ClockFixture, StoppedClockIsNotCharged) {
  EXPECT_EQ(p->get_time(), 10000);
  pass_ms(3);
  EXPECT_EQ(p->get_time(), 10000);
  EXPECT_FALSE(p->clock_running());
}

TEST_F(ClockFixture, RunningClockIsChargedAndKeepsRunning) {
  p->start_clock();
  pass_ms(5);
  long t = p->get_time();
  EXPECT_LE(t, 10000 - 5);
  EXPECT_TRUE(p->clock_running());
  pass_ms(5);
  EXPECT_LE(p->get_time(), t - 5);
  p->stop_clock();
  EXPECT_FALSE(p->clock_running());
  t = p->get_time();
  pass_ms(3);
  EXPECT_EQ(p->get_time(), t);
}

// Bringing the clock up to date far more often than once a millisecond
// must still charge all the time that passed: the whole milliseconds of the
// time it ran, which lies between an interval taken inside the running time
// and one taken around it, however slowly the machine goes.
TEST_F(ClockFixture, FrequentUpdatesLoseNoTime) {
  long outer_begin = now_us();
  p->start_clock();
  long inner_begin = now_us();
  long inner_end = inner_begin;
  while (inner_end - inner_begin < 30000) {
    p->get_time();
    inner_end = now_us();
  }
  p->stop_clock();
  long outer_end = now_us();
  long charged = 10000 - p->get_time();
  EXPECT_GE(charged, (inner_end - inner_begin) / 1000);
  EXPECT_LE(charged, (outer_end - outer_begin) / 1000);
}

// Many turns shorter than a millisecond each are charged their real total:
// nothing is dropped at the end of a turn. As above, the total lies between
// the time measured inside each turn and the time measured around it.
TEST_F(ClockFixture, ShortTurnsAddUp) {
  long inside = 0, around = 0;
  for (int turn = 0; turn < 1000; turn++) {
    long outer_begin = now_us();
    p->start_clock();
    long inner_begin = now_us();
    long inner_end = inner_begin;
    while (inner_end - inner_begin < 200) inner_end = now_us();
    p->stop_clock();
    long outer_end = now_us();
    inside += inner_end - inner_begin;
    around += outer_end - outer_begin;
  }
  long charged = 10000 - p->get_time();
  // The shown time counts a started millisecond whole.
  EXPECT_GE(charged, inside / 1000);
  EXPECT_LE(charged, around / 1000);
  EXPECT_GE(inside, 200000);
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

TEST_F(TimeoutFixture, WinnerNeverForfeits) {
  g->forfeit(1, game::ending::resignation);
  p0->set_time(0);
  g->state_changed();  // would stop the process if the winner forfeited
  EXPECT_EQ(g->winner(), 0);
  // The loser out of time forfeits again: the result stays.
  p1->set_time(0);
  g->state_changed();
  EXPECT_EQ(g->winner(), 0);
}

TEST(HumanClock, RunsExactlyWhileItIsThatPlayersTurn) {
  test_lobby* root = new test_lobby;
  token_board* b = new token_board({1, 2, 3});
  human_player* w = new human_player("W", 5000, root, false);
  human_player* k = new human_player("K", 5000, root, false);
  game* g = new game(b, w, k, "http://h/8/", "/img/", true);
  EXPECT_TRUE(w->clock_running());
  EXPECT_FALSE(k->clock_running());
  pass_ms(3);
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), move_made);
  EXPECT_FALSE(w->clock_running());
  EXPECT_LE(w->get_time(), 5000 - 3);
  EXPECT_TRUE(k->clock_running());
  // Detaching charges the time used and leaves the clock stopped.
  pass_ms(3);
  k->detach();
  EXPECT_FALSE(k->clock_running());
  EXPECT_LE(k->get_time(), 5000 - 3);
  // A detached player's clock never starts.
  EXPECT_FALSE(k->is_attached());
  k->state_changed();
  EXPECT_FALSE(k->clock_running());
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
