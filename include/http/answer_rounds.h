// Answer rounds: the barrier before answers go out. The answers made since
// the last round began wait (phase made) until a round starts for them all
// (in_round); each barrier (the journals' syncing) does its work for the
// round, and when every barrier is done the round's answers go out, those
// whose request's changes were not kept replaced by a refusal. One round
// runs at a time; answers made meanwhile wait for the next.
#ifndef ANTICHESS_ANSWER_ROUNDS_H
#define ANTICHESS_ANSWER_ROUNDS_H

#include "event_loop.h"
#include "template/array"

struct connection;
class poller;

class answer_rounds {
 public:
  void add_barrier(answer_barrier* barrier);
  bool has_barriers() const { return barriers.length() > 0; }

  // An answer was made: it waits for the next round.
  void made(connection* c) { waiting.append(c); }
  // Whether answers are made or a round runs (the loop is not done).
  bool busy() const { return running || waiting.length() > 0; }
  // Whether a round may start now: answers wait and none runs.
  bool ready_to_start() const { return !running && waiting.length() > 0; }
  // The answers made so far become the round's (the caller moves each to
  // in_round) ...
  const array<connection*>& take_made();
  // ... and the barriers start their work, their descriptors watched by
  // the poller. False when none has any: the round is over at once.
  bool start(poller& table);
  // The poller reported the end of barrier b's work (b = tag - tag_round):
  // true when that was the last, and the round is over.
  bool barrier_done(int b, poller& table);
  // The round is over: its answers, to go out now (they are forgotten).
  array<connection*> finish();
  // Why the changes request made were not kept, or null.
  const char* refused(long request) const;

 private:
  array<answer_barrier*> barriers;
  array<int> round_fds;  // per barrier, the descriptor of its running round, or -1
  array<connection*> waiting;   // made since the last round began
  array<connection*> in_round;  // those of the running round
  bool running = false;
};

#endif
