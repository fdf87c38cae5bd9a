// An event loop for in-process tests that runs nothing: it takes barriers
// (a journal shelf then waits for its rounds itself) and says which request
// it serves (`now`, which the test sets).
#ifndef ANTICHESS_TESTS_QUIET_LOOP_H
#define ANTICHESS_TESTS_QUIET_LOOP_H

#include "event_loop.h"

class quiet_loop : public event_loop {
 public:
  void watch(int, long long, loop_client*) override {}
  void unwatch(int) override {}
  void changed() override {}
  void tick_every(long long, loop_ticker*) override {}
  void add_barrier(answer_barrier*) override {}
  long serving() const override { return now; }
  long now = 0;
};

#endif
