// The connections' deadlines, nearest first: each connection has one timer
// at most (connection::deadline_ms); moving it leaves the old entry behind,
// dropped when it comes up, or with the others once they are many.
#ifndef ANTICHESS_DEADLINE_HEAP_H
#define ANTICHESS_DEADLINE_HEAP_H

#include "template/array"

struct connection;

class deadline_heap {
 public:
  // Sets c's timer to at (monotonic ms; 0 or less: none).
  void set(connection* c, long long at);
  // c is closed: its entry, if any, is stale now.
  void forget(connection* c);
  // The nearest deadline still current (stale entries are dropped on the
  // way), or 0.
  long long nearest();
  // Takes the connection whose deadline is nearest (nearest() > 0) off
  // the heap; its timer is then none.
  connection* take_nearest();

 private:
  // A connection's timer in the heap: current while the connection is open
  // and its deadline_ms is still at.
  struct entry {
    long long at;
    connection* c;
    bool current() const;
  };
  void push(entry e);
  void pop();

  array<entry> heap;
  int stale = 0;
};

#endif
