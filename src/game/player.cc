// The player base: name, chess clock in whole milliseconds and the time-out
// rule. The requests (set_name, set_time) live with the pages.
#include "player.h"

#include <iostream>

#include "check.h"
#include "debug.h"
#include "game.h"

bool seconds_to_ms(long seconds, long& ms) {
  // Compare before multiplying so that nothing overflows on the way.
  if (seconds > max_time_ms / 1000 || seconds < min_time_ms / 1000)
    return false;
  ms = seconds * 1000;
  return true;
}

player::player(string n, long total_time)
    : name(n), time_left(total_time), clock_is_running(false), game_(nullptr) {
  CHECK(total_time > 0, "Invalid total_time passed to player constructor");
  CHECK(total_time <= max_time_ms, "total_time does not fit 32 bits");
  clock_start.tv_sec = 0;
  clock_start.tv_usec = 0;
}

void player::set_name(string newname) {
  CHECK(newname.length() > 0, "name never specified");
  name = newname;
}

void player::set_time(long t) {
  CHECK(t >= 0, "player::set_time passed negative time");
  CHECK(t <= max_time_ms, "player::set_time passed a time beyond 32 bits");
  time_left = t;
}

bool player::get_position(string& out) const {
  if (position.length() == 0) return false;
  out = position;
  return true;
}

void player::you_moved(move&) {
  stop_clock();
  consider_forfeiting();
}

void player::opponent_moved(move&, int) {
  stop_clock();
  consider_forfeiting();
}

void player::state_changed() {
  stop_clock();
  consider_forfeiting();
}

void player::consider_forfeiting() {
  if (time_left > 0 || game_ == nullptr) return;
  int me = game_->player_index(this);
  if (me < 0 || game_->winner() == me) return;
  game_->forfeit(me);
}

void player::start_clock() {
  CHECK(clock_is_running == false,
        "Clock was already running upon call to start_clock()");
  clock_is_running = true;
  gettimeofday(&clock_start, nullptr);
}

// Whole milliseconds from the clock start to now, truncated toward zero;
// negative when the time of day went backwards.
static long elapsed_ms(const struct timeval& start, struct timeval& now) {
  gettimeofday(&now, nullptr);
  long us = (long)(now.tv_sec - start.tv_sec) * 1000000L +
            (long)(now.tv_usec - start.tv_usec);
  return us / 1000;
}

// Takes elapsed milliseconds off the time left, never going below the
// 32-bit range; a negative amount is reported and ignored.
static void charge(long& left, long elapsed) {
  if (elapsed < 0) {
    if (debug_output())
      std::cerr << "Your OS is confused: I'm about to subtract " << elapsed
                << " from the time left, but don't think I will.\n";
    return;
  }
  if (left - elapsed < min_time_ms)
    left = min_time_ms;
  else
    left -= elapsed;
}

void player::stop_clock() {
  if (!clock_is_running) return;
  clock_is_running = false;
  struct timeval now;
  charge(time_left, elapsed_ms(clock_start, now));
}

// Charges the whole milliseconds used so far and keeps counting. The clock
// start moves forward by exactly the amount charged, so the fraction of a
// millisecond not yet charged is kept: the search brings its clock up to
// date every few microseconds, and restarting from "now" each time would
// drop those fractions and the budget would never run out.
void player::bring_up_to_date() const {
  if (!clock_is_running) return;
  struct timeval now;
  long elapsed = elapsed_ms(clock_start, now);
  charge(time_left, elapsed);
  if (elapsed < 0) {
    clock_start = now;
    return;
  }
  long us = (long)clock_start.tv_usec + (elapsed % 1000) * 1000L;
  clock_start.tv_sec += elapsed / 1000 + us / 1000000L;
  clock_start.tv_usec = us % 1000000L;
}

long player::get_time() const {
  bring_up_to_date();
  return time_left;
}

void player::associate(game* g) { game_ = g; }
