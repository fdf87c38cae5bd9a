// A game clock that moves only when the test says so: while one exists, the
// players' clocks and the loss on time read it instead of the monotonic
// clock (game_clock.h).
#ifndef ANTICHESS_TESTS_FAKE_CLOCK_H
#define ANTICHESS_TESTS_FAKE_CLOCK_H

#include "game_clock.h"

namespace testing_support {

class fake_clock final : public time_source {
 public:
  fake_clock() { set_time_source(this); }
  ~fake_clock() { set_time_source(nullptr); }
  fake_clock(const fake_clock&) = delete;
  fake_clock& operator=(const fake_clock&) = delete;
  long long now_us() override { return now_; }
  void pass_us(long long us) { now_ += us; }
  void pass_ms(long long ms) { now_ += ms * 1000; }

 private:
  long long now_ = 1000000000000LL;  // far from 0, as the monotonic clock is
};

}  // namespace testing_support

#endif
