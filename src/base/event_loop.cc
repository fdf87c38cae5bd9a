// The loop's registration point and the monotonic clock.
#include "event_loop.h"

#include <time.h>

#include <atomic>

namespace {
event_loop* running = nullptr;
// Where tests moved the clock (advance_monotonic_clock); 0 otherwise.
std::atomic<long long> moved_us{0};
}

long long monotonic_ms() { return monotonic_us() / 1000; }

// 2 s and 5999 ns give 2000005, plus any shift made by tests.
long long monotonic_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000 +
         moved_us.load(std::memory_order_relaxed);
}

// Zero and negative steps are ignored, so the clock is never moved back.
void advance_monotonic_clock(long long us) {
  if (us > 0) moved_us.fetch_add(us, std::memory_order_relaxed);
}

// Not shifted by advance_monotonic_clock, and it can jump when the system's time is set, so it
// suits timestamps, not durations.
long long wall_clock_ms() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

event_loop* event_loop::current() { return running; }

void event_loop::set_current(event_loop* loop) { running = loop; }
