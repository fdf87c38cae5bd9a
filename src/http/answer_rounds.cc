// Answer rounds: the barriers' sync round before answers go out.
#include "answer_rounds.h"

#include <sys/epoll.h>

#include "poller.h"

void answer_rounds::add_barrier(answer_barrier* barrier) {
  barriers.append(barrier);
  // Both arrays share one index per barrier; -1 means that it has no round under way.
  round_fds.append(-1);
}

// Answers added to waiting after this call belong to the next round.
const array<connection*>& answer_rounds::take_made() {
  in_round = waiting;
  waiting.clear();
  return in_round;
}

// False means that no barrier gave a descriptor to wait for. The index travels in the tag, which
// is how an event finds its barrier again.
bool answer_rounds::start(poller& table) {
  for (int i = 0; i < barriers.length(); i++) {
    round_fds[i] = barriers[i]->start_round();
    if (round_fds[i] < 0) continue;
    running = true;
    table.control(round_fds[i], poller::tag_round + static_cast<unsigned>(i),
                  EPOLLIN, false);
  }
  return running;
}

// True only for the call that ends the last open round; a repeated call for a finished barrier
// returns false.
bool answer_rounds::barrier_done(int b, poller& table) {
  if (b < 0 || b >= round_fds.length() || round_fds[b] < 0) return false;
  table.forget(round_fds[b]);
  round_fds[b] = -1;
  barriers[b]->finish_round();
  for (int k = 0; k < round_fds.length(); k++)
    if (round_fds[k] >= 0) return false;
  return true;
}

array<connection*> answer_rounds::finish() {
  running = false;
  array<connection*> ready = in_round;
  in_round.clear();
  return ready;
}

const char* answer_rounds::refused(long request) const {
  for (int b = 0; b < barriers.length(); b++)
    if (const char* why = barriers[b]->refused(request)) return why;
  return nullptr;
}
