// The loop's registration point and the monotonic clock.
#include "event_loop.h"

#include <time.h>

namespace {
event_loop* running = nullptr;
}

long long monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

long long monotonic_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long long wall_clock_ms() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

event_loop* event_loop::current() { return running; }

void event_loop::set_current(event_loop* loop) { running = loop; }
