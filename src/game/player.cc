// The player base: name, chess clock in microseconds of the game clock
// (game_clock.h) and the time-out rule. The requests (set_name, set_time)
// live with the pages.
#include "player.h"

#include <string>

#include "check.h"
#include "game_clock.h"
#include "game.h"
#include "game_journal.h"
#include "utf8.h"

bool seconds_to_ms(long seconds, long& ms) {
  // Compare before multiplying so that nothing overflows on the way.
  if (seconds > max_time_ms / 1000 || seconds < min_time_ms / 1000)
    return false;
  ms = seconds * 1000;
  return true;
}

player::player(string n, long total_time)
    : name(n),
      time_left_us(total_time * 1000LL),
      clock_is_running(false),
      clock_start_us(0),
      game_(nullptr),
      starting_ms(total_time) {
  CHECK(total_time > 0, "Invalid total_time passed to player constructor");
  CHECK(total_time <= max_time_ms, "total_time does not fit 32 bits");
}

void player::set_name(string newname) {
  CHECK(newname.length() > 0, "name never specified");
  name = newname;
  if (game_) game_->record("name", string_of(game_->player_index(this)), name);
}

void player::set_time(long t) {
  CHECK(t >= 0, "player::set_time passed negative time");
  CHECK(t <= max_time_ms, "player::set_time passed a time beyond 32 bits");
  time_left_us = t * 1000LL;
  if (game_) game_->record("time", string_of(game_->player_index(this)));
}

void player::restore_time_us(long long us) {
  const long long ceiling = max_time_ms * 1000LL;
  const long long floor = min_time_ms * 1000LL;
  time_left_us = us > ceiling ? ceiling : us < floor ? floor : us;
  if (clock_is_running) clock_start_us = game_clock_us();
}

void player::add_time_ms(long ms) {
  const long long ceiling = max_time_ms * 1000LL;
  time_left_us = time_left_us + ms * 1000LL > ceiling ? ceiling
                                                      : time_left_us + ms * 1000LL;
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
  if (game_ == nullptr) return;
  int me = game_->player_index(this);
  if (me >= 0) game_->settle_time(me);
}

void player::start_clock() {
  // A lobby game's rule for when a clock may run (game::clock_may_run).
  if (game_ && !game_->clock_may_run(game_->player_index(this))) return;
  CHECK(clock_is_running == false,
        "Clock was already running upon call to start_clock()");
  clock_is_running = true;
  clock_start_us = game_clock_us();
}

// Takes elapsed microseconds off the time left, never going below the
// 32-bit range of milliseconds.
static void charge(long long& left, long long elapsed) {
  const long long floor = min_time_ms * 1000LL;
  if (left - elapsed < floor)
    left = floor;
  else
    left -= elapsed;
}

void player::stop_clock() {
  if (!clock_is_running) return;
  clock_is_running = false;
  charge(time_left_us, game_clock_us() - clock_start_us);
}

// Charges the time used so far and keeps counting from now: the clock
// counts microseconds, so frequent updates (the search makes one every few
// microseconds) lose nothing but what the clock cannot tell apart.
void player::bring_up_to_date() const {
  if (!clock_is_running) return;
  long long now = game_clock_us();
  charge(time_left_us, now - clock_start_us);
  clock_start_us = now;
}

long player::get_time() const {
  bring_up_to_date();
  return time_left_ms();
}

void player::associate(game* g) { game_ = g; }

namespace {

std::string hex(long n, int digits) {
  static const char figures[] = "0123456789ABCDEF";
  std::string out(digits, '0');
  for (int i = digits - 1; i >= 0; i--, n >>= 4) out[i] = figures[n & 15];
  return out;
}

}  // namespace

std::string name_refusal(const string& name) {
  return name.length() == 0 ? "A name is needed." : name_fault(name);
}

std::string name_fault(const string& name) {
  if (name.length() > max_name_length)
    return "A player's name may be at most " +
           std::to_string(max_name_length) +
           " characters long; the name given has " +
           std::to_string(name.length()) + ".";
  std::string text = std_of(name);
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(text.data());
  int length = static_cast<int>(text.size());
  for (int at = 0, n = 0; at < length; at += n) {
    long point;
    if (!decode_utf8(bytes, length, at, point, n))
      return "A player's name must be UTF-8 text; the name given has the "
             "byte 0x" +
             hex(bytes[at], 2) + ", which is not UTF-8 there, at byte " +
             std::to_string(at + 1) + ".";
    if (point < 0x20 || point == 0x7F || (point >= 0x80 && point <= 0x9F))
      return "A player's name may not hold control characters; the name "
             "given has U+" +
             hex(point, 4) + " at byte " + std::to_string(at + 1) + ".";
  }
  return "";
}

