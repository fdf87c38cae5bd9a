// The computer's searches beside the server: each search runs in a forked
// child process that searches its copy-on-write view of the game and sends
// the chosen move's place in the board's move list back through a pipe the
// server's loop watches. The server's heap never holds a search tree, and
// searches of different games run on different processors.
#ifndef ANTICHESS_SEARCH_POOL_H
#define ANTICHESS_SEARCH_POOL_H

#include "event_loop.h"
#include "gc_object.h"
#include "template/array"

class machine_player;

class search_pool : public gc_object, public loop_client {
 public:
  // At most max_running children at once; more requests queue in arrival
  // order.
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

  int running() const { return jobs.length(); }
  int queued() const { return waiting.length(); }
  int max_running() const { return limit; }

  // Seconds a child may run past its budget before it is killed.
  static const int grace_ms = 5000;

  void readable(int fd) override;
  void timed_out(int fd) override;

 private:
  struct job : public gc_object {
    machine_player* who;
    int pid;
    int fd;
    char answer[32];
    int got;
  };

  void start_next();
  void start(machine_player* m);
  // Ends job i: reaps the child, closes the pipe, and tells the player.
  void finish(int i, int index);
  int find(int fd) const;

  event_loop* loop;
  int limit;
  array<job*> jobs;
  array<machine_player*> waiting;
};

#endif
