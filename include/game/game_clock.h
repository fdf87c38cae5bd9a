// The time the game rules read: the players' clocks and the loss on time.
// It is the monotonic clock's microseconds unless a source is put in its
// place (a test's clock that moves only when told to).
#ifndef ANTICHESS_GAME_CLOCK_H
#define ANTICHESS_GAME_CLOCK_H

class time_source {
 public:
  virtual long long now_us() = 0;

 protected:
  ~time_source() = default;
};

// Microseconds of the game rules' clock.
long long game_clock_us();

// Puts source in the place of the monotonic clock (null: the monotonic
// clock again). The source must outlive its use.
void set_time_source(time_source* source);

#endif
