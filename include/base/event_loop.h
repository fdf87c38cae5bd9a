// The server's one loop, as the layers above the web server see it: they
// can have it watch a file descriptor (with a deadline) and tell it that
// something a waiting request may be waiting for has changed. Library use
// without a server (tests, benchmarks, a program of two computers) has no
// loop: event_loop::current() is then null and work runs synchronously.
#ifndef ANTICHESS_EVENT_LOOP_H
#define ANTICHESS_EVENT_LOOP_H

#include "gc_object.h"

// Milliseconds and microseconds of the monotonic clock.
long long monotonic_ms();
long long monotonic_us();
// For tests: moves the monotonic clock forward by us microseconds for the
// whole process, so that a deadline passes without waiting for it.
void advance_monotonic_clock(long long us);
// Milliseconds of the wall clock since 1970 (times that outlive the
// process: journal records, when a game was listed).
long long wall_clock_ms();

// Whoever waits on a descriptor the loop watches.
class loop_client {
 public:
  // fd can be read (or its other end closed).
  virtual void readable(int fd) = 0;
  // fd's deadline passed before it became readable.
  virtual void timed_out(int fd) = 0;

 protected:
  ~loop_client() = default;
};

// Whoever the loop calls now and then (see event_loop::tick_every).
class loop_ticker {
 public:
  virtual void tick(long long now_ms) = 0;

 protected:
  ~loop_ticker() = default;
};

// Whatever must be done after requests have changed things and before any
// of their answers is written (the games' journals reach the disk there).
// The work runs beside the loop: while it runs the loop serves other
// requests, whose answers wait for the next round, so one round covers
// every request served while the one before it ran.
class answer_barrier {
 public:
  // Starts the work for everything changed so far: -1 when there is none
  // (the answers may go out at once), else a descriptor that becomes
  // readable when the work is done; finish_round is then called.
  virtual int start_round() = 0;
  virtual void finish_round() = 0;
  // Before an answer goes out after its round: the reason why the changes
  // its request made were not kept (request is the number event_loop::
  // serving gave it), or null. The answer is then a refusal saying so.
  virtual const char* refused(long request) {
    (void)request;
    return nullptr;
  }

 protected:
  ~answer_barrier() = default;
};

// A turn of the loop: serve the requests that are ready (changes seen
// through changed() first), start a round of the barriers for the answers
// made; wait for descriptors (watched ones among them) until the nearest
// deadline; hand readable watched descriptors to their clients; then fire
// what is due (connection deadlines, watch deadlines through timed_out,
// the ticker). No step is skipped; a turn does not sleep while something
// is left to serve.
class event_loop {
 public:
  // The running server's loop, or null when there is none.
  static event_loop* current();
  static void set_current(event_loop* loop);

  // Watches fd for reading until unwatch; deadline_ms (monotonic, 0 for
  // none) ends the wait with timed_out. client must stay reachable from
  // collector memory while watched.
  virtual void watch(int fd, long long deadline_ms, loop_client* client) = 0;
  virtual void unwatch(int fd) = 0;
  // Something requests may be waiting for has changed: waiting requests
  // are looked at again.
  virtual void changed() = 0;
  // Only subject has changed (a game): the answers waiting for a change
  // of something else need no look, the requests waiting for a busy
  // target are looked at again. A loop that does not tell subjects apart
  // treats it as changed().
  virtual void subject_changed(const void* subject) {
    (void)subject;
    changed();
  }
  // Calls ticker->tick about every interval_ms, between requests, for as
  // long as the loop runs; one ticker at a time (a later call replaces it).
  // ticker must stay reachable from collector memory.
  virtual void tick_every(long long interval_ms, loop_ticker* ticker) = 0;
  // Has every answer wait for a round of barrier: answers made while no
  // round runs start one (after every request ready in that turn has been
  // served) and are written when it is done; answers made while one runs
  // wait for the next. barrier must stay reachable from collector memory.
  virtual void add_barrier(answer_barrier* barrier) = 0;
  // The number of the request being served or answered now (1 and up,
  // each request its own), or 0 outside any request (a search's answer,
  // a tick). Barriers name requests by it (answer_barrier::refused).
  virtual long serving() const { return 0; }

 protected:
  ~event_loop() = default;
};

#endif
