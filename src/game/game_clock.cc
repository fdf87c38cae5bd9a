// The game rules' clock: the monotonic clock, or a source put in its place.
#include "game_clock.h"

#include "event_loop.h"

namespace {
time_source* source_in_use = nullptr;
}

long long game_clock_us() {
  return source_in_use ? source_in_use->now_us() : monotonic_us();
}

void set_time_source(time_source* source) { source_in_use = source; }
