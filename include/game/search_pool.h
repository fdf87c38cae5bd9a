// The computer's searches beside the server: each search runs in a worker
// process, forked from the server when first needed and kept for later
// searches, so that its heap stays warm from one search to the next. The
// server sends a worker the position, the side to search for and the time
// left on its clock as one line through a pipe; the worker rebuilds the
// board, searches with the same code, and answers the chosen move's place
// in the board's move list through another pipe the server's loop watches.
// The server's heap never holds a search tree, and searches of different
// games run on different processors.
//
// Searches beyond the workers wait, earliest end of budget first. The loop
// wakes the pool when a waiting or running search's computer runs out of
// time (it loses on time, its worker is killed and reaped, and the next
// search starts) and when a waiting search's budget has passed (the
// computer makes its one-move choice here instead of waiting on).
#ifndef ANTICHESS_SEARCH_POOL_H
#define ANTICHESS_SEARCH_POOL_H

#include <cstdint>

#include "event_loop.h"
#include "gc_object.h"
#include "template/array"

class machine_player;

class search_pool : public gc_object, public loop_client {
 public:
  // At most max_running workers at once; more requests queue, earliest end
  // of budget first.
  search_pool(event_loop* loop, int max_running);
  search_pool(const search_pool&) = delete;
  search_pool& operator=(const search_pool&) = delete;

  // The pool of the running server, or null: without one the computer
  // searches synchronously.
  static search_pool* current();
  static void set_current(search_pool* pool);

  // Queues a search for m (at most one per player at a time); m hears the
  // answer through search_finished.
  void request(machine_player* m);
  // Drops m's queued or running search without an answer (its game is
  // going away).
  void cancel(machine_player* m);

  // Searches running and waiting.
  int running() const;
  int queued() const { return waiting.length(); }
  int max_running() const { return limit; }
  // The workers' process ids (idle or searching).
  array<int> worker_pids() const;
  // The server stops: every worker is killed and reaped, and searches
  // still waiting or running are dropped without an answer.
  void stop_all();

  // Milliseconds a worker may run past its budget before it is killed.
  static const int grace_ms = 5000;
  // Milliseconds an idle worker is kept for the next search before it is
  // let go (its memory with it).
  static const int idle_ms = 60000;

  void readable(int fd) override;
  void timed_out(int fd) override;

 private:
  struct worker : public gc_object {
    int pid;
    int to;    // requests go here
    int from;  // answers come from here
    machine_player* who;  // the player searched for, null while idle
    std::uint64_t last_owner;  // memory_owner of the last search, 0: none
    long long give_up_ms;  // monotonic: budget and grace spent
    long long show_at_ms;  // monotonic: the move is made no sooner
    char answer[32];
    int got;
  };
  // A search waiting for a worker.
  struct waiter : public gc_object {
    machine_player* who;
    long long budget_end_ms;  // monotonic: when its budget has passed
    long long show_at_ms;     // monotonic: the move is made no sooner
    long long queued_us;      // monotonic: when it was asked for
  };
  // A move found before its computer's least time to think had passed
  // (machine_player::least_think_ms), made when it has.
  struct resting_move : public gc_object {
    machine_player* who;
    int index;
    long long show_at_ms;
  };

  void start_next();
  // Settles the waiting searches whose computer is out of time (it loses)
  // or whose budget has passed (it makes its one-move choice).
  void settle_waiting();
  // Makes the resting moves whose time has come.
  void settle_resting();
  // Has the loop wake the pool at the earliest deadline of the waiting
  // searches and resting moves (watching an eventfd that is never
  // written).
  void arm_timer();
  // When w must be looked at again: its computer's clock ends, or its
  // budget and grace are spent, whichever comes first.
  long long deadline_of(worker* w) const;
  // m's search ended with index, or was cut off (-1): m makes its move,
  // or loses on time when its clock has run out meanwhile.
  void conclude(machine_player* m, int index);
  // A worker to search for m with: an idle one, the one that last searched
  // for m first (it keeps what it learned), else a new one while there is
  // room; null when there is none.
  worker* free_worker(machine_player* m);
  worker* spawn();
  // Hands m's search to w; false when w could not take it (w is gone).
  bool assign(worker* w, waiter* x);
  // Kills w, reaps it and closes its pipes; the caller tells its player.
  void drop(worker* w);
  // w answered index (-1: no move or a failure): w waits for the next
  // search and its player makes the move.
  void finish(worker* w, int index);
  worker* find(int fd) const;
  void wait_idle(worker* w);

  event_loop* loop;
  int limit;
  array<worker*> workers;
  array<waiter*> waiting;  // earliest budget_end_ms first
  array<resting_move*> resting;
  int timer = -1;             // the eventfd whose deadline wakes the pool
  long long timer_ms = 0;     // its deadline now; 0 while not watched
};

#endif
