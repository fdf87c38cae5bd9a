// A player: name, chess clock (shown and set in milliseconds, kept in
// microseconds of the game clock, game_clock.h), and its game.
#ifndef ANTICHESS_PLAYER_H
#define ANTICHESS_PLAYER_H

#include <iosfwd>
#include <string>

#include "board.h"

class game;

// Times are whole milliseconds that must fit a signed 32-bit integer.
const long max_time_ms = 2147483647L;
const long min_time_ms = -2147483647L - 1;

// True when ms fits the 32-bit range of a time.
inline bool ms_in_range(long ms) {
  return ms >= min_time_ms && ms <= max_time_ms;
}

// Converts a time given in seconds to milliseconds. Answers false, leaving
// ms alone, when the product does not fit 32 bits; request handlers refuse
// such a time instead of letting it wrap.
bool seconds_to_ms(long seconds, long& ms);

// A player's name is at most this many characters (bytes) long; requests
// that bring a longer one are refused.
const int max_name_length = 64;

// Why a player's name is refused, empty when it is not: a name is at most
// max_name_length bytes of UTF-8 text without control characters (C0, DEL,
// C1). Every way of naming a player asks here (the game's operations
// refuse such a name; the faces word why with this text).
std::string name_fault(const string& name);
// Why a name a player asks for is refused, empty when it is not: as
// name_fault, and an empty name too ("A name is needed.").
std::string name_refusal(const string& name);

// The classic pages answer a player's requests and show its panel through
// a node of their own (player_node).
class player : public gc_object {
 public:
  player(string name, long total_time);
  // A player belongs to one game and keeps one clock: a copy would be a
  // second seat with the same clock.
  player(const player&) = delete;
  player& operator=(const player&) = delete;
  virtual bool is_associated() const { return game_ != nullptr; }
  virtual void set_position(string pos) { position = pos; }
  virtual void set_name(string newname);
  virtual void set_time(long t);
  virtual void you_moved(move& m);
  virtual void opponent_moved(move& m, int mover);
  virtual void state_changed();
  // Its game's rule for a clock that has run out (game::settle_time).
  virtual void consider_forfeiting();
  // Starts the clock, unless the game holds it (game::clock_may_run).
  virtual void start_clock();
  virtual void stop_clock();
  virtual void associate(game* g);
  // True while the player is choosing a move away from the game (the
  // computer's search in a worker); the game's requests then wait.
  virtual bool is_thinking() const { return false; }
  // Makes the move this player asked the game to let it make
  // (game::request_turn); a person's player has none to make.
  virtual void take_turn() {}

  bool get_position(string& out) const;
  // Brings the clock up to date and returns the time left.
  long get_time() const;
  // Brings the clock up to date; true when no time is left.
  bool out_of_time() const {
    bring_up_to_date();
    return time_left_us <= 0;
  }
  string get_name() const { return name; }
  // The milliseconds the clock started with.
  long starting_time() const { return starting_ms; }
  game* get_game() const { return game_; }
  bool clock_running() const { return clock_is_running; }
  // Charges a running clock and keeps it running; a stopped one is untouched.
  void bring_up_to_date() const;
  // Microseconds left, brought up to date.
  long long micros_left() const {
    bring_up_to_date();
    return time_left_us;
  }
  // Puts the clock at us microseconds left (a game rebuilt from its
  // journal), within the 32-bit range of milliseconds (a forged journal's
  // clock is cut to it); a running clock counts on from now.
  void restore_time_us(long long us);
  // Adds ms to the clock (an increment), never beyond max_time_ms.
  void add_time_ms(long ms);

 protected:
  string name;
  string position;
  // Milliseconds left as of the last update, a started millisecond counted
  // whole: the time shows as used up only once none is left.
  long time_left_ms() const {
    long long ms = time_left_us / 1000;
    if (time_left_us % 1000 > 0) ms++;
    return static_cast<long>(ms);
  }

  // The clock: brought up to date on reading, so it changes under const.
  mutable long long time_left_us;
  bool clock_is_running;
  mutable long long clock_start_us;  // game clock microseconds
  game* game_;
  long starting_ms;
};

#endif
